#pragma once

#include <array>
#include <cstddef>

// The fields of table Data in data.mdb, listed once: the store's statements,
// its schema upgrade and the conversion of an Access (Jet) data.mdb are all
// built from this list. scripts/data-schema.sql creates the same table (a
// test holds the two together).
namespace historyfields {

// What a field holds; an Access (Jet) data.mdb must have it of the same kind.
enum class Kind {
    Key,      // 编号: the integer key the database assigns
    Text,     // site
    DateTime, // riqi: stored as "yyyy-MM-dd HH:mm:ss" text
    Integer,  // a value: -1 no value, -2 failed query, else the count or rank
};

struct Field {
    const char* name;
    Kind kind;
    // Every data.mdb has it. A field that is not required came with a
    // later schema: an upgrade step adds it, and a row that leaves it out
    // takes its default.
    bool required;
    const char* defaultValue; // SQL literal; nullptr when a row left without it holds NULL
};

// 编号, site and riqi, then the value fields in column order: 百度, 谷歌, 雅虎,
// 搜狗, PR值, Alexa排名. The Sogou count lives in field pr and the PageRank in
// field sogou.
inline constexpr std::array<Field, 9> All{{
    {"编号", Kind::Key, true, nullptr},
    {"site", Kind::Text, true, nullptr},
    {"riqi", Kind::DateTime, true, nullptr},
    {"baidu", Kind::Integer, true, nullptr},
    {"google", Kind::Integer, true, nullptr},
    {"yahoo", Kind::Integer, true, nullptr},
    {"pr", Kind::Integer, false, "0"},
    {"sogou", Kind::Integer, true, nullptr},
    {"alexa", Kind::Integer, false, "0"},
}};

inline constexpr std::size_t Id = 0;
inline constexpr std::size_t Site = 1;
inline constexpr std::size_t Riqi = 2;
inline constexpr std::size_t FirstValue = 3;
inline constexpr std::size_t ValueCount = All.size() - FirstValue;

// Value field i, in column order.
constexpr const Field& value(std::size_t i) {
    return All[FirstValue + i];
}

} // namespace historyfields
