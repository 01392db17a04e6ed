#include "share_link/json_object_reader.h"

#include "share_link/hex_digit.h"
#include "share_link/scan.h"

#include <vector>

namespace links {

namespace {

class JsonScanner {
public:
    explicit JsonScanner(std::string_view text)
        : s_(text) {}

    std::size_t pos() const { return i_; }
    bool atEnd() const { return i_ >= s_.size(); }
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    void skipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    bool consume(char c) {
        if (peek() != c || atEnd()) return false;
        ++i_;
        return true;
    }

    // A string at the current position; its decoded content goes to out when given.
    // A string at the current position as a view: into the text when it has no escapes
    // (the usual case), else into buffer.
    bool readStringView(std::string_view& result, std::string& buffer) {
        const std::size_t quote = i_;
        if (!consume('"')) return false;
        std::size_t j = i_;
        while (j < s_.size() && s_[j] != '"' && s_[j] != '\\' && static_cast<unsigned char>(s_[j]) >= 0x20)
            ++j;
        if (j < s_.size() && s_[j] == '"') {
            result = s_.substr(i_, j - i_);
            i_ = j + 1;
            return true;
        }
        i_ = quote;
        if (!readString(&buffer)) return false;
        result = buffer;
        return true;
    }

    bool readString(std::string* out) {
        if (!consume('"')) return false;
        if (out) out->clear();
        while (i_ < s_.size()) {
            // Copy the plain run in one go.
            std::size_t j = i_;
            while (s_.size() - j >= 8) {
                const std::uint64_t w = scan::load(s_.data() + j);
                if (scan::hasByte(w, '"') | scan::hasByte(w, '\\') | scan::hasByteBelow(w, 0x20)) break;
                j += 8;
            }
            while (j < s_.size() && s_[j] != '"' && s_[j] != '\\' &&
                   static_cast<unsigned char>(s_[j]) >= 0x20)
                ++j;
            if (out) out->append(s_.data() + i_, j - i_);
            i_ = j;
            if (i_ >= s_.size()) return false;
            const char c = s_[i_];
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c != '\\') return false; // raw control character
            ++i_;
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            char plain = 0;
            switch (e) {
            case '"':
                plain = '"';
                break;
            case '\\':
                plain = '\\';
                break;
            case '/':
                plain = '/';
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!readHex4(cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false; // a low surrogate on its own
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (!consume('\\') || !consume('u') || !readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (out) appendUtf8(*out, cp);
                continue;
            }
            default:
                return false;
            }
            if (out) out->push_back(plain);
        }
        return false;
    }

    bool readNumber() {
        consume('-');
        if (consume('0')) {
            // no further integer digits after a leading zero
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9' && !atEnd())
                ++i_;
        } else {
            return false;
        }
        if (consume('.')) {
            if (!digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            if (peek() == '+' || peek() == '-') ++i_;
            if (!digits()) return false;
        }
        return true;
    }

    bool readLiteral(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    // Any value, nested ones included, checked without recursion.
    bool skipValue() {
        std::vector<char> open; // '{' or '[' for every container still open
        while (true) {
            skipSpace();
            switch (peek()) {
            case '{':
            case '[': {
                const char kind = s_[i_++];
                skipSpace();
                if (consume(kind == '{' ? '}' : ']')) break; // an empty container is a complete value
                open.push_back(kind);
                if (kind == '{' && !memberKey()) return false;
                continue; // a value follows
            }
            case '"':
                if (!readString(nullptr)) return false;
                break;
            case 't':
                if (!readLiteral("true")) return false;
                break;
            case 'f':
                if (!readLiteral("false")) return false;
                break;
            case 'n':
                if (!readLiteral("null")) return false;
                break;
            default:
                if (atEnd() || !readNumber()) return false;
            }
            // After a value: close containers or move on to the next element.
            while (true) {
                if (open.empty()) return true;
                skipSpace();
                const char kind = open.back();
                if (consume(',')) {
                    if (kind == '{' && !memberKey()) return false;
                    break;
                }
                if (consume(kind == '{' ? '}' : ']')) {
                    open.pop_back();
                    continue;
                }
                return false;
            }
        }
    }

    std::string_view slice(std::size_t from) const { return s_.substr(from, i_ - from); }

private:
    bool digits() {
        const std::size_t start = i_;
        while (!atEnd() && peek() >= '0' && peek() <= '9')
            ++i_;
        return i_ > start;
    }

    bool memberKey() {
        skipSpace();
        if (!readString(nullptr)) return false;
        skipSpace();
        return consume(':');
    }

    bool readHex4(std::uint32_t& value) {
        if (s_.size() - i_ < 4) return false;
        value = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = detail::hexValue(s_[i_++]);
            if (d < 0) return false;
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
        return true;
    }

    static void appendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// JSON text without the white space between tokens; strings are kept as written.
std::string compactJson(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size())
                out.push_back(text[++i]);
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            out.push_back(c);
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::optional<std::string_view> readJsonObject(std::string_view text, JsonMemberSink onMember) {
    static constexpr std::string_view kInvalid = "invalid JSON";
    JsonScanner json(text);
    json.skipSpace();
    if (json.peek() != '{' || json.atEnd()) {
        const bool valid = json.skipValue() && (json.skipSpace(), json.atEnd());
        return valid ? std::string_view("JSON value is not an object") : kInvalid;
    }
    json.consume('{');
    json.skipSpace();
    std::string key, value, nested;
    if (!json.consume('}')) {
        while (true) {
            json.skipSpace();
            std::string_view keyView;
            if (!json.readStringView(keyView, key)) return kInvalid;
            json.skipSpace();
            if (!json.consume(':')) return kInvalid;
            json.skipSpace();
            switch (json.peek()) {
            case '"': {
                std::string_view valueView;
                if (!json.readStringView(valueView, value)) return kInvalid;
                onMember(keyView, valueView);
            } break;
            case 'n':
                if (!json.readLiteral("null")) return kInvalid;
                onMember(keyView, std::nullopt);
                break;
            default: {
                const std::size_t start = json.pos();
                const bool container = json.peek() == '{' || json.peek() == '[';
                if (json.atEnd() || !json.skipValue()) return kInvalid;
                if (container) {
                    nested = compactJson(json.slice(start));
                    onMember(keyView, std::string_view(nested));
                } else {
                    onMember(keyView, json.slice(start)); // a number, true or false, as written
                }
            }
            }
            json.skipSpace();
            if (json.consume(',')) continue;
            if (json.consume('}')) break;
            return kInvalid;
        }
    }
    json.skipSpace();
    if (!json.atEnd()) return kInvalid;
    return std::nullopt;
}

} // namespace links
