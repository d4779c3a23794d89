/*
 * Turns an SQLite file into text that two runs can compare, and sums up a text as its size and a
 * hash. The dump first collects the table names and their SQL, then queries one table after
 * another, with appendValue writing the columns. Statements are finalized before the connection
 * closes, since SQLite refuses to close while one is open.
 */
#include "tests/support/store_dump.h"

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace pelko::testing {

namespace {

// The type letter and length keep values apart: integer 1 becomes i1, text 1 becomes t1:1, and a
// '|' inside a text cannot pass for a column separator. NULL is a bare n.
void appendValue(std::string& out, sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      out += 'i';
      out += std::to_string(sqlite3_column_int64(s, i));
      break;
    case SQLITE_FLOAT: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "r%.17g", sqlite3_column_double(s, i));
      out += buf;
      break;
    }
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      const int n = sqlite3_column_bytes(s, i);
      out += 't';
      out += std::to_string(n);
      out += ':';
      out.append(p ? p : "", static_cast<std::size_t>(n));
      break;
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
      const int n = sqlite3_column_bytes(s, i);
      out += 'b';
      out += std::to_string(n);
      out += ':';
      // SQLite returns a null pointer for a zero-length blob, so append gets an empty literal
      // instead.
      out.append(p ? p : "", static_cast<std::size_t>(n));
      break;
    }
    default:
      out += "n";
  }
}

}  // namespace

std::string storeDumpText(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually provides a handle even when opening fails, and that handle still has to be
    // closed.
    sqlite3_close(db);
    return {};
  }
  std::string out;
  std::vector<std::pair<std::string, std::string>> tables;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &s,
                         nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      // Copied into strings because the next step invalidates both pointers.
      tables.emplace_back(name ? name : "", sql ? sql : "");
    }
  }
  sqlite3_finalize(s);
  for (const auto& [name, sql] : tables) {
    out += sql + ";\n";
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    const std::string select = "SELECT * FROM " + quoted + " ORDER BY rowid";
    // A table without row ids fails to prepare here and leaves just its CREATE statement in the
    // dump.
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      sqlite3_finalize(s);
      continue;
    }
    const int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int i = 0; i < columns; ++i) {
        if (i) out += '|';
        appendValue(out, s, i);
      }
      out += '\n';
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return out;
}

std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  // Reading bytes as unsigned keeps values above 127 from being sign-extended into the hash.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string sizeAndDigest(std::string_view text) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(fnv1a64(text)));
  return std::to_string(text.size()) + ":" + buf;
}

}  // namespace pelko::testing
