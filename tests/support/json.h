// SPDX-License-Identifier: BSD-2-Clause
// Test support: a small JSON reader for the expected-state files of the
// conformance streams. Reads null, booleans, numbers, strings (escapes
// other than \uXXXX), arrays and objects; reports a parse failure instead of
// guessing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kqbsac::testing {

// Turns JSON text into a tree of nodes by recursive descent: the parser looks at the first
// character of a value, fills the node its caller hands it, and calls itself for array elements
// and object members. The node's type says which of its other fields carry the value. The parsing
// methods share one read position, which moves only forward. Nodes are appended to and not cleared
// first, so parsing needs a fresh node, and a failed parse can leave a partly filled tree behind.
struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;        // arrays
    std::vector<std::string> keys;  // objects, in file order
    std::vector<Json> values;       // the value of each key

    bool is_null() const { return type == Type::Null; }
    // The member of that name, or nullptr.
    const Json *find(const std::string &key) const;
    // Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. A node that isn't a
    // number gives 0, the field's default.
    int64_t as_int() const { return static_cast<int64_t>(number); }
};

// Linear search in which the first of duplicate keys wins: {"a":1,"a":2} yields 1. A node that
// isn't an object has no keys and gives nullptr. The pointer refers into this node's values and
// lasts only as long as they do.
inline const Json *Json::find(const std::string &key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &values[i];
    return nullptr;
}

class JsonParser {
public:
    explicit JsonParser(const std::string &s) : s_(s) {}

    // Parses the whole text; false on any syntax error or trailing data.
    bool parse(Json *out) {
        if (!value(out)) return false;
        // Lets a file end in a newline; anything else left over makes the position fall short of
        // the size.
        skip_space();
        return pos_ == s_.size();
    }

private:
    void skip_space() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    bool literal(const char *word) {
        const std::string w(word);
        // compare() stops at the end of the text, so a cut-off "nul" is unequal and not an
        // overrun.
        if (s_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }
    bool string(std::string *out) {
        if (pos_ >= s_.size() || s_[pos_] != '"') return false;
        ++pos_;
        // An escaped quote is consumed together with its backslash inside the loop, so only a bare
        // quote ends the string.
        while (pos_ < s_.size() && s_[pos_] != '"') {
            char c = s_[pos_++];
            if (c == '\\') {
                if (pos_ >= s_.size()) return false;
                char e = s_[pos_++];
                switch (e) {
                    case 'n':
                        c = '\n';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    case 'b':
                        c = '\b';
                        break;
                    case 'f':
                        c = '\f';
                        break;
                    case '"':
                    case '\\':
                    case '/':
                        c = e;
                        break;
                    default:
                        return false;
                }
            }
            out->push_back(c);
        }
        // The text ran out before the closing quote.
        if (pos_ >= s_.size()) return false;
        ++pos_;
        return true;
    }
    bool value(Json *out) {
        skip_space();
        if (pos_ >= s_.size()) return false;
        const char c = s_[pos_];
        // The type isn't set here; it is already Null in a fresh node.
        if (c == 'n') return literal("null");
        if (c == 't' || c == 'f') {
            out->type = Json::Type::Bool;
            out->boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == '"') {
            out->type = Json::Type::String;
            return string(&out->text);
        }
        if (c == '[') {
            out->type = Json::Type::Array;
            ++pos_;
            skip_space();
            if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
            for (;;) {
                // The element is parsed in place. The pointer to it stays good because the nested
                // call grows only that element's own vectors.
                out->items.emplace_back();
                if (!value(&out->items.back())) return false;
                skip_space();
                if (pos_ >= s_.size()) return false;
                if (s_[pos_] == ']') return ++pos_, true;
                // After a comma another value must follow: in "[1,]" the "]" reaches the number
                // branch, converts nothing and fails.
                if (s_[pos_++] != ',') return false;
            }
        }
        if (c == '{') {
            out->type = Json::Type::Object;
            ++pos_;
            skip_space();
            if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
            for (;;) {
                skip_space();
                std::string key;
                if (!string(&key)) return false;
                skip_space();
                if (pos_ >= s_.size() || s_[pos_++] != ':') return false;
                // Key and value are appended together, which keeps both vectors in step for
                // find().
                out->keys.push_back(std::move(key));
                out->values.emplace_back();
                if (!value(&out->values.back())) return false;
                skip_space();
                if (pos_ >= s_.size()) return false;
                if (s_[pos_] == '}') return ++pos_, true;
                if (s_[pos_++] != ',') return false;
            }
        }
        // Number.
        const char *begin = s_.c_str() + pos_;
        char *end = nullptr;
        out->number = std::strtod(begin, &end);
        // Characters that start no known value also end up here, since strtod converts nothing.
        if (end == begin) return false;
        out->type = Json::Type::Number;
        // For "12.5," the conversion stops at the comma and the position moves on by 4.
        pos_ += static_cast<std::size_t>(end - begin);
        return true;
    }

    const std::string &s_;
    std::size_t pos_ = 0;
};

// Reads and parses a file; false when it cannot be read or parsed.
inline bool read_json_file(const std::string &path, Json *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    // Needs a name of its own because the parser keeps only a reference to the text. An empty file
    // gives an empty text, which parse() rejects.
    const std::string text = ss.str();
    return JsonParser(text).parse(out);
}

}  // namespace kqbsac::testing
