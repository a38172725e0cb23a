#include <charconv>
#include <cmath>

#include "import/collada/collada_local.h"

namespace {

// The C locale's white space, without a call per character.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads tokens from a text the way formatted stream input does: skip whitespace, take the longest
// number at the cursor, and fail for good on the first token that does not start with one.
struct NUMBER_CURSOR {
    const char *at;
    const char *end;
    bool non_finite = false; // NaN, INF and -INF are numbers
    bool failed = false;

    const char *start_token() {
        while (at < end && is_space(*at)) at++;
        if (at == end) return nullptr;
        // from_chars takes no leading '+', which stream input accepts.
        if (*at == '+' && at + 1 < end && *(at + 1) != '-') return at + 1;
        return at;
    }

    bool next(float &value) {
        const char *token = failed ? nullptr : start_token();
        if (!token) return !(failed = true);
        float parsed = 0;
        auto [ptr, error] = std::from_chars(token, end, parsed);
        // The schema's floats include NaN, INF and -INF; the engine's documents never hold them.
        if (error != std::errc() || (!std::isfinite(parsed) && !non_finite)) return !(failed = true);
        value = parsed;
        at = ptr;
        return true;
    }

    bool next(int64_t &value) {
        const char *token = failed ? nullptr : start_token();
        if (!token) return !(failed = true);
        int64_t parsed = 0;
        auto [ptr, error] = std::from_chars(token, end, parsed);
        if (error != std::errc()) return !(failed = true);
        value = parsed;
        at = ptr;
        return true;
    }
};

template <typename T> std::vector<T> read_all(std::string_view text, bool non_finite) {
    NUMBER_CURSOR cursor{text.data(), text.data() + text.size(), non_finite};
    std::vector<T> values;
    // Every number but the last takes at least two characters: no growth, and no more than the text justifies.
    values.reserve(text.size() / 2 + 1);
    T value = 0;
    while (cursor.next(value)) values.push_back(value);
    return values;
}

} // namespace

std::vector<float> read_floats(const COLLADA_IMPORT &in, std::string_view text) {
    return read_all<float>(text, in.rules->non_finite_numbers);
}

std::vector<int64_t> read_integers(std::string_view text) { return read_all<int64_t>(text, false); }

bool read_integer(std::string_view text, int64_t &value) {
    NUMBER_CURSOR cursor{text.data(), text.data() + text.size()};
    return cursor.next(value);
}

std::string without_first(const std::string &text) { return text.empty() ? text : text.substr(1); }
