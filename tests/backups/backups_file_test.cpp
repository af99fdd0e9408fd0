/*
 * Tests the backups.json format and its folder handling. parse_backups_json must accept only
 * well-formed JSON in the shapes it knows, checking UTF-8 and numbers strictly and never reading
 * past the given text. backups_json_text must write a fixed layout that matches the JSON library's
 * pretty printer and reads back to an equal store. apply_run_figures merges per-run counts into
 * sources by id and account. load_backups and save_backups keep a saved_whole flag so that a
 * figures-only save never hides an unsaved change. An unreadable file is copied aside before it is
 * overwritten.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text_file.hpp"
#include "src/backups/backups_file.hpp"
#include "src/backups/run_figures.hpp"
#include "support/host_env.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// The writer's exact layout: two-space indent, a fixed key order, the largest 64-bit byteSize, and
// a path whose quote, backslash and control character must be escaped. Sources without an account
// write no account key.
const char* const kTwoSources = R"({
  "sources": [
    {
      "id": "s1",
      "path": "/home/ann/Docs",
      "name": "Docs",
      "driveRootId": "f1",
      "paused": false,
      "lastRun": 1700000000,
      "fileCount": 2,
      "byteSize": 18446744073709551615
    },
    {
      "id": "s2",
      "path": "/home/ann/\"odd\"\\name\u0001",
      "name": "Ünïcode/✓",
      "driveRootId": "f2",
      "paused": true,
      "lastRun": 0,
      "fileCount": 0,
      "byteSize": 0
    }
  ],
  "index": {
    "s1": {
      "a/b.txt": {
        "size": 3,
        "mtime": 0,
        "drive_file_id": ""
      }
    }
  }
})";

// Parse, then write, must reproduce the text byte for byte. A source read without an account gets
// an empty one.
TEST(BackupsFileTest, WritesTheLayoutByteForByteAndReadsItBack) {
  auto store = parse_backups_json(kTwoSources);
  ASSERT_TRUE(store) << store.error();
  ASSERT_EQ(store->sources.size(), 2u);
  EXPECT_EQ(store->sources[1].path, "/home/ann/\"odd\"\\name\x01");
  EXPECT_EQ(store->sources[0].byteSize, 18446744073709551615ULL);
  EXPECT_EQ(backups_json_text(*store), kTwoSources) << "a file without accounts comes back out as it went in";
  EXPECT_EQ(store->sources[0].account, "");

  // Once set, the account is written as the last key of its source, after byteSize, and reads
  // back. The other source stays without one.
  store->sources[0].account = "ann@example.test";
  const std::string with_account = backups_json_text(*store);
  EXPECT_NE(with_account.find("\"byteSize\": 18446744073709551615,\n      \"account\": \"ann@example.test\"\n    },"),
            std::string::npos)
      << with_account;
  const auto back = parse_backups_json(with_account);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sources[0].account, "ann@example.test");
  EXPECT_EQ(back->sources[1].account, "");

  // An empty store still writes both keys. operator[] creates an empty item map for s9, which is
  // written as an empty object.
  EXPECT_EQ(backups_json_text(Store{}), "{\n  \"sources\": [],\n  \"index\": {}\n}");
  Store with_empty_index;
  with_empty_index.index["s9"];
  EXPECT_EQ(backups_json_text(with_empty_index), "{\n  \"sources\": [],\n  \"index\": {\n    \"s9\": {}\n  }\n}");
}

// One reader case: a label for failure output, the text, and whether it must parse.
struct ReadCase {
  const char* label;
  std::string text;
  bool readable;
};

// Wraps the given fields as the only source of an otherwise empty store.
std::string with_source(const std::string& fields) {
  return R"({"sources":[{)" + fields + R"(}],"index":{}})";
}
// All eight required source fields, each valid, for cases that add or change one.
const std::string kSourceFields =
    R"("id":"a","path":"/p","name":"p","driveRootId":"r","paused":false,"lastRun":1,"fileCount":2,"byteSize":3)";

// The table shows the accepted shapes. A source is an object or an array of eight values plus an
// optional string account. The store may be a two-element array, and an item an object or two or
// three values. Unknown keys are skipped if valid JSON. A repeated key inside a record fails,
// while repeated keys in index maps keep the later one. Numbers must be whole, non-negative,
// within 64 bits, and without a fraction or exponent.
TEST(BackupsFileTest, ReadingRulesTable) {
  const ReadCase cases[] = {
      {"empty store", R"({"sources":[],"index":{}})", true},
      {"keys in any order and unknown keys", R"({"extra":[1,{"x":null}],"index":{},"sources":[]})", true},
      {"trailing white space", "{\"sources\":[],\"index\":{}} \t\r\n", true},
      {"unknown key in a source", with_source(kSourceFields + R"(,"colour":"red")"), true},
      {"source as an array", R"({"sources":[["a","/p","p","r",true,1,2,3]],"index":{}})", true},
      {"source as an array with its account", R"({"sources":[["a","/p","p","r",true,1,2,3,"ann"]],"index":{}})", true},
      {"store as an array", R"([[],{"s":{"x":[1,2]}}])", true},
      {"item without drive_file_id", R"({"sources":[],"index":{"s":{"x":{"mtime":2,"size":1}}}})", true},
      {"item as three values", R"({"sources":[],"index":{"s":{"x":[1,2,"id"]}}})", true},
      {"repeated relPath keeps the later", R"({"sources":[],"index":{"s":{"x":[1,2],"x":[3,4]}}})", true},
      {"index entry of an unknown source", R"({"sources":[],"index":{"ghost":{}}})", true},
      {"unknown keys in an item and the store, nested", R"({"sources":[],"x":{"a":[[{}],{"b":{"c":-1.5e3}}]},"index":{"s":{"x":{"size":1,"mtime":2,"y":[{"z":null}]}}}})", true},
      {"minus zero", R"({"sources":[],"index":{"s":{"x":[-0,0]}}})", true},
      {"store with three values", R"([[],{},{}])", false},
      {"source with seven values", R"({"sources":[["a","/p","p","r",true,1,2]],"index":{}})", false},
      {"a source that is not a record", R"({"sources":[1],"index":{}})", false},
      {"sources as an object", R"({"sources":{},"index":{}})", false},
      {"index entry that is not a map", R"({"sources":[],"index":{"s":[]}})", false},
      {"item that is not a record", R"({"sources":[],"index":{"s":{"x":"1,2"}}})", false},
      {"number past 64 bits", R"({"sources":[],"index":{"s":{"x":[18446744073709551616,2]}}})", false},
      {"null in an item array", R"({"sources":[],"index":{"s":{"x":[1,null]}}})", false},
      {"repeated relPath whose earlier record is broken", R"({"sources":[],"index":{"s":{"x":[1],"x":[3,4]}}})", false},
      {"broken JSON inside an unknown value", R"({"sources":[],"index":{},"x":[1,]})", false},
      {"missing byteSize", with_source(R"("id":"a","path":"/p","name":"p","driveRootId":"r","paused":false,"lastRun":1,"fileCount":2)"), false},
      {"paused as text", with_source(R"("id":"a","path":"/p","name":"p","driveRootId":"r","paused":"no","lastRun":1,"fileCount":2,"byteSize":3)"), false},
      {"negative lastRun", with_source(R"("id":"a","path":"/p","name":"p","driveRootId":"r","paused":false,"lastRun":-1,"fileCount":2,"byteSize":3)"), false},
      {"fractional count", with_source(R"("id":"a","path":"/p","name":"p","driveRootId":"r","paused":false,"lastRun":1,"fileCount":2.0,"byteSize":3)"), false},
      {"exponent", with_source(R"("id":"a","path":"/p","name":"p","driveRootId":"r","paused":false,"lastRun":1e3,"fileCount":2,"byteSize":3)"), false},
      {"null text", with_source(R"("id":null,"path":"/p","name":"p","driveRootId":"r","paused":false,"lastRun":1,"fileCount":2,"byteSize":3)"), false},
      {"repeated key in a source", with_source(kSourceFields + R"(,"id":"b")"), false},
      {"repeated unknown key in a source", with_source(kSourceFields + R"(,"x":1,"x":2)"), false},
      {"repeated size in an item", R"({"sources":[],"index":{"s":{"x":{"size":1,"size":1,"mtime":2}}}})", false},
      {"repeated top-level key", R"({"sources":[],"index":{},"index":{}})", false},
      {"null drive_file_id", R"({"sources":[],"index":{"s":{"x":{"size":1,"mtime":2,"drive_file_id":null}}}})", false},
      {"item with one value", R"({"sources":[],"index":{"s":{"x":[1]}}})", false},
      {"item with four values", R"({"sources":[],"index":{"s":{"x":[1,2,"a","b"]}}})", false},
      {"source whose ninth value is no account", R"({"sources":[["a","/p","p","r",true,1,2,3,4]],"index":{}})", false},
      {"source with ten values", R"({"sources":[["a","/p","p","r",true,1,2,3,"ann",4]],"index":{}})", false},
      {"another account's sent state", R"({"sources":[],"index":{},"otherAccounts":[["a","bob","r",1,2,3,{"x":[1,2,"id"]}]]})", true},
      {"another account's sent state without its index", R"({"sources":[],"index":{},"otherAccounts":[["a","bob","r",1,2,3]]})", false},
      {"other accounts as an object", R"({"sources":[],"index":{},"otherAccounts":{}})", false},
      {"missing index", R"({"sources":[]})", false},
      {"trailing text", R"({"sources":[],"index":{}}x)", false},
      {"two values", R"({"sources":[],"index":{}}{})", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"sources\":[],\"index\":{}}", false},
      {"invalid UTF-8", "{\"sources\":[],\"index\":{\"\xff\":{}}}", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    auto store = parse_backups_json(c.text);
    EXPECT_EQ(store.has_value(), c.readable) << c.label;
  }
  // The later repeated item wins: size 3 rather than 1, and only one entry remains.
  auto later = parse_backups_json(R"({"sources":[],"index":{"s":{"x":[1,2],"x":[3,4]}}})");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->index["s"]["x"].size, 3u);
  EXPECT_EQ(later->index["s"].size(), 1u);

  // A repeated source id: its later map replaces the earlier one whole.
  auto replaced = parse_backups_json(R"({"sources":[],"index":{"s":{"x":[1,2]},"t":{},"s":{"y":[5,6,"f"]}}})");
  // The second map for s replaces the first whole, so x is gone and only y remains.
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->index.size(), 2u);
  ASSERT_EQ(replaced->index["s"].size(), 1u);
  EXPECT_EQ(replaced->index["s"]["y"].drive_file_id, "f");

  // An escaped lone surrogate in a name reads as U+FFFD rather than making the file unreadable.
  auto lone = parse_backups_json(R"({"sources":[],"index":{"s":{"a\uD800b":[1,2]}}})");
  ASSERT_TRUE(lone);
  EXPECT_TRUE(lone->index["s"].contains("a\xEF\xBF\xBD" "b"));
}

// Reads the text from a buffer of exactly its size, so that a read past its end is caught by
// the address sanitizer instead of landing on a string's closing zero.
std::expected<Store, std::string> parse_exact(std::string_view text) {
  // Even an empty text gets a one-byte buffer, while the view passed still has length zero.
  const auto copy = std::make_unique<char[]>(text.size() + (text.empty() ? 1 : 0));
  std::copy(text.begin(), text.end(), copy.get());
  return parse_backups_json(std::string_view(copy.get(), text.size()));
}

TEST(BackupsFileTest, MalformedTextFailsWholeWithoutReadingPastItsEnd) {
  // Every proper prefix of kTwoSources, from empty to one byte short, must be rejected.
  for (std::size_t cut = 0; cut < std::strlen(kTwoSources); ++cut) {
    EXPECT_FALSE(parse_exact(std::string_view(kTwoSources, cut))) << "cut at " << cut;
  }
  // Nesting 100000 levels deep inside an unknown value must be read when closed and rejected when
  // left open.
  const std::string deep(100000, '[');
  const ReadCase cases[] = {
      {"deeply nested unknown value", R"({"sources":[],"index":{},"x":)" + deep + std::string(100000, ']') + "}", true},
      {"unclosed nesting", R"({"sources":[],"index":{},"x":)" + deep, false},
      {"escapes in keys", R"({"sour\u0063es":[],"index":{"s":{"x":{"si\u007Ae":1,"mtime":2}}}})", true},
      {"white space everywhere", " \n{ \"sources\" :\t[ ] ,\r\n\"index\" : { \"s\" : { \"x\" : [ 1 , 2 ] } } }\n", true},
      {"unknown literals and numbers", R"({"sources":[],"index":{},"x":[true,false,null,-0.5e-3,1E+2,0]})", true},
      {"escaped key equal to a known one twice", R"({"sources":[],"index":{},"\u0069ndex":{}})", false},
      {"bad escape", R"({"sources":[],"index":{"s":{"\q":[1,2]}}})", false},
      {"short \\u escape", R"({"sources":[],"index":{"s":{"\u12":[1,2]}}})", false},
      {"\\u escape that is not hex", R"({"sources":[],"index":{"s":{"\u12G4":[1,2]}}})", false},
      {"raw control character in a string", "{\"sources\":[],\"index\":{\"s\":{\"a\tb\":[1,2]}}}", false},
      {"unterminated string", R"({"sources":[],"index":{"s":{"x)", false},
      {"overlong UTF-8", "{\"sources\":[],\"index\":{\"\xC0\x80\":{}}}", false},
      {"encoded surrogate", "{\"sources\":[],\"index\":{\"\xED\xA0\x80\":{}}}", false},
      {"past U+10FFFF", "{\"sources\":[],\"index\":{\"\xF4\x90\x80\x80\":{}}}", false},
      {"truncated sequence", "{\"sources\":[],\"index\":{\"\xE2\x82\":{}}}", false},
      {"UTF-8 outside a string", "{\"sources\":[],\"index\":{}}\xC2\xA0", false},
      {"leading zero", R"({"sources":[],"index":{"s":{"x":[01,2]}}})", false},
      {"plus sign", R"({"sources":[],"index":{"s":{"x":[+1,2]}}})", false},
      {"bare minus", R"({"sources":[],"index":{},"x":-})", false},
      {"fraction without digits", R"({"sources":[],"index":{},"x":1.})", false},
      {"exponent without digits", R"({"sources":[],"index":{},"x":1e})", false},
      {"cut literal", R"({"sources":[],"index":{},"x":tru})", false},
      {"trailing comma in an object", R"({"sources":[],"index":{},})", false},
      {"trailing comma in an item", R"({"sources":[],"index":{"s":{"x":[1,2,]}}})", false},
      {"missing colon", R"({"sources":[],"index" {}})", false},
      {"single quotes", R"({'sources':[],'index':{}})", false},
      {"NUL and text after the value", std::string("{\"sources\":[],\"index\":{}}\0x", 27), false},
      {"a bare number", "1", false},
      {"a bare string", R"("sources")", false},
      {"an empty object", "{}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_exact(c.text).has_value(), c.readable) << c.label;
  }
}

TEST(BackupsFileTest, ReadsEveryEscapeAndRoundTripsTheWritersText) {
  auto escaped = parse_backups_json(
      R"({"sources":[],"index":{"s":{"\"\\\/\b\f\n\r\t|\u00e9|\u20AC|\ud83d\ude00|\u0000|\uDE00\uD83D":[1,2]}}})");
  ASSERT_TRUE(escaped);
  constexpr std::string_view kUnescaped = "\"\\/\b\f\n\r\t|\xC3\xA9|\xE2\x82\xAC|\xF0\x9F\x98\x80|\0|\xEF\xBF\xBD\xEF\xBF\xBD"sv;
  EXPECT_TRUE(escaped->index["s"].contains(std::string(kUnescaped)));

  // A store full of awkward bytes must survive a write and a read. It includes DEL, control
  // characters, quotes, backslashes, an embedded NUL, the largest 64-bit values, an index for an
  // unknown source and an empty item key.
  Store store;
  store.sources.push_back(BackupSource{"s1", "/caf\xC3\xA9\x7F\x1F\"q\"\\", "\xF0\x9F\x98\x80", "", true,
                                       18446744073709551615ULL, 0, 1});
  store.sources.push_back(BackupSource{"s2", std::string("nul\0byte", 8), "x", "r", false, 1, 2, 3});
  store.index["s1"]["a/\tb\\c\x01\x1F"] = ItemRec{1, 2, "id"};
  store.index["s1"]["\xE2\x82\xAC/\xF4\x8F\xBF\xBF"] = ItemRec{18446744073709551615ULL, 4, ""};
  store.index["s2"];
  store.index["ghost"][""] = ItemRec{};
  const auto read = parse_backups_json(backups_json_text(store));
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->sources.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Sources are compared through record_json, so every field counts.
    EXPECT_EQ(record_json(read->sources[i]), record_json(store.sources[i]));
  }
  ASSERT_EQ(read->index.size(), store.index.size());
  for (const auto& [source_id, items] : store.index) {
    ASSERT_EQ(read->index.at(source_id).size(), items.size()) << source_id;
    for (const auto& [rel_path, item] : items) {
      const ItemRec& back = read->index.at(source_id).at(rel_path);
      EXPECT_EQ(std::tie(back.size, back.mtime, back.drive_file_id), std::tie(item.size, item.mtime, item.drive_file_id));
    }
  }
}

// The writer produces the text itself; the JSON library's pretty printer is the reference for
// the escapes and for names that are not valid UTF-8 (written with U+FFFD in their place).
TEST(BackupsFileTest, TextMatchesTheLibrarysPrettyPrinterForAwkwardNames) {
  // The reference is built in the writer's key order. dump with a two-space indent, non-ASCII left
  // unescaped and invalid UTF-8 replaced must equal the writer's text. otherAccounts appears here
  // because elsewhere is non-empty; the two-source text above, with none, has no such key.
  Store store;
  store.sources.push_back(BackupSource{"s1", "/caf\xC3\xA9\x7F\x1F\"q\"", "\xFF" "bad", "r", true, 1, 2, 3});
  store.sources.push_back(BackupSource{"s2", "", "", "", false, 0, 0, 18446744073709551615ULL});
  store.index["s1"]["a/\tb\\c"] = ItemRec{1, 2, "id"};
  store.index["s1"]["\xC3(broken\xE2\x82"] = ItemRec{3, 4, ""};
  store.index["s1"]["plain/name.txt"] = ItemRec{5, 6, "x\n"};
  store.index["s2"];
  store.index["ghost"]["\x01"] = ItemRec{};
  store.elsewhere.push_back(SentElsewhere{"s1", "bob@example.test", "r2", 7, 1, 5, {{"a/\tb\\c", ItemRec{5, 6, "y"}}}});
  store.elsewhere.push_back(SentElsewhere{"s2", "\xFF" "eve", "", 0, 0, 0, {}});

  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  for (const auto& source : store.sources) sources.push_back(record_json(source));
  nlohmann::ordered_json index = nlohmann::ordered_json::object();
  for (const auto& [source_id, items] : store.index) {
    auto& entries = index[source_id] = nlohmann::ordered_json::object();
    for (const auto& [rel_path, item] : items) {
      entries[rel_path] = {{"size", item.size}, {"mtime", item.mtime}, {"drive_file_id", item.drive_file_id}};
    }
  }
  nlohmann::ordered_json elsewhere = nlohmann::ordered_json::array();
  for (const auto& sent : store.elsewhere) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    for (const auto& [rel_path, item] : sent.index) {
      entries[rel_path] = {{"size", item.size}, {"mtime", item.mtime}, {"drive_file_id", item.drive_file_id}};
    }
    elsewhere.push_back({{"sourceId", sent.source_id},
                         {"account", sent.account},
                         {"driveRootId", sent.driveRootId},
                         {"lastRun", sent.lastRun},
                         {"fileCount", sent.fileCount},
                         {"byteSize", sent.byteSize},
                         {"index", std::move(entries)}});
  }
  const nlohmann::ordered_json root = {
      {"sources", std::move(sources)}, {"index", std::move(index)}, {"otherAccounts", std::move(elsewhere)}};
  const std::string text = backups_json_text(store);
  EXPECT_EQ(text, root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  const auto back = parse_backups_json(text);
  ASSERT_TRUE(back);
  // Other accounts' sent state reads back too, including an entry with an empty index.
  ASSERT_EQ(back->elsewhere.size(), 2u);
  EXPECT_EQ(back->elsewhere[0].account, "bob@example.test");
  EXPECT_EQ(back->elsewhere[0].lastRun, 7u);
  EXPECT_EQ(back->elsewhere[0].index.at("a/\tb\\c").drive_file_id, "y");
  EXPECT_TRUE(back->elsewhere[1].index.empty());
}

// A run's figures are taken only when id and account both match and its lastRun is not older. A
// bad record is skipped on its own, but text that is not JSON, or runs that are not a list, change
// nothing. A last_run of 0 in the table marks figures not taken.
TEST(RunFiguresTest, FiguresReplaceOnlyTheSameAccountsNotOlderOnes) {
  Store store;
  store.sources.push_back(BackupSource{"s1", "/a", "a", "r", false, 10, 1, 1, "ann"});
  store.sources.push_back(BackupSource{"s2", "/b", "b", "r", false, 10, 1, 1, ""});
  const auto runs = [](const std::string& records) { return R"({"runs":[)" + records + "]}"; };
  const auto figures = [](const char* id, const char* account, const char* last_run) {
    return std::string(R"({"id":")") + id + R"(","account":")" + account + R"(","lastRun":)" + last_run +
           R"(,"fileCount":5,"byteSize":6})";
  };
  struct FiguresCase {
    const char* label;
    std::string text;
    std::uint64_t last_run;  // s1's after; its counts are 5 and 6 when taken, else 1 and 1
  };
  const FiguresCase cases[] = {
      {"a later run", runs(figures("s1", "ann", "20")), 20},
      {"a run in the same second", runs(figures("s1", "ann", "10")), 10},
      {"an older run", runs(figures("s1", "ann", "9")), 0},
      {"another account's run", runs(figures("s1", "bob", "20")), 0},
      {"another source's run", runs(figures("s3", "ann", "20")), 0},
      {"a negative count", runs(R"({"id":"s1","account":"ann","lastRun":20,"fileCount":-5,"byteSize":6})"), 0},
      {"a missing count", runs(R"({"id":"s1","account":"ann","lastRun":20,"fileCount":5})"), 0},
      {"a broken record among good ones", runs(R"(7,)" + figures("s1", "ann", "20")), 20},
      {"runs that are no list", R"({"runs":{}})", 0},
      {"text that is no JSON", R"({"runs":[)" + figures("s1", "ann", "20"), 0},
  };
  for (const auto& c : cases) {
    // A fresh copy per case, so each starts from lastRun 10 and counts of 1.
    Store applied = store;
    apply_run_figures(applied, c.text);
    const bool taken = c.last_run != 0;
    EXPECT_EQ(applied.sources[0].lastRun, taken ? c.last_run : 10u) << c.label;
    EXPECT_EQ(applied.sources[0].fileCount, taken ? 5u : 1u) << c.label;
    EXPECT_EQ(applied.sources[0].byteSize, taken ? 6u : 1u) << c.label;
  }

  // A source whose sent state names no account takes no figures, nor are any written for it.
  Store applied = store;
  // s2 has an empty account, so it takes no figures. run_figures_text then writes none for it
  // either, which leaves it at 10 while s1 takes lastRun 30 and fileCount 7.
  apply_run_figures(applied, runs(figures("s2", "", "20")));
  EXPECT_EQ(applied.sources[1].lastRun, 10u);
  store.sources[0].lastRun = 30;
  store.sources[0].fileCount = 7;
  store.sources[1].lastRun = 30;
  apply_run_figures(applied, run_figures_text(store));
  EXPECT_EQ(record_json(applied.sources[0]), record_json(store.sources[0]));
  EXPECT_EQ(applied.sources[1].lastRun, 10u);
}

// The config folder under a temporary home, and an app handle for load and save.
class BackupsFolderTest : public ::testing::Test {
 protected:
  fs::path folder() const { return home_.config(); }

  testing::TempHome home_;
  AppHandle app_{std::make_shared<AppCore>(EventSink{}, 1)};
};

// The first load creates the folder but writes no file until a save.
TEST_F(BackupsFolderTest, FirstStartCreatesTheFolderAndSavesRoundTrip) {
  EXPECT_TRUE(load_backups(app_).sources.empty());
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_FALSE(fs::exists(folder() / "backups.json"));

  Store store;
  store.sources.push_back(BackupSource{"s1", "/home/a", "a", "r", false, 5, 1, 2});
  store.index["s1"]["x"] = ItemRec{1, 2, ""};
  save_backups(app_, store);
  const Store loaded = load_backups(app_);
  ASSERT_EQ(loaded.sources.size(), 1u);
  EXPECT_EQ(loaded.sources[0].lastRun, 5u);
  EXPECT_EQ(loaded.index.at("s1").at("x").mtime, 2u);
}

// After a save that failed, backups.json lacks a change that only memory holds: saving the run
// figures then writes the whole store, so the change is not lost behind figures-only saves.
TEST_F(BackupsFolderTest, FiguresAloneAreSavedOnlyOverAWholeSave) {
  // saved_whole is set by a save that wrote the whole file and cleared by one that failed. The
  // next save_run_figures then writes the whole store, keeping the pause that failed. Once a whole
  // save has succeeded, figures are saved without rewriting backups.json, yet load_backups still
  // returns them.
  Store store;
  store.sources.push_back(BackupSource{"s1", "/home/a", "a", "r", false, 5, 1, 2, "ann"});
  store.index["s1"]["x"] = ItemRec{1, 2, ""};
  EXPECT_FALSE(store.saved_whole);
  save_backups(app_, store);
  EXPECT_TRUE(store.saved_whole);

  // A folder in its place makes the rename over it fail.
  fs::remove(folder() / "backups.json");
  // The rename onto a folder fails, so this save cannot write the file.
  fs::create_directory(folder() / "backups.json");
  store.sources[0].paused = true;
  save_backups(app_, store);
  EXPECT_FALSE(store.saved_whole);
  fs::remove(folder() / "backups.json");
  store.sources[0].lastRun = 6;
  save_run_figures(app_, store);
  const Store loaded = load_backups(app_);
  ASSERT_EQ(loaded.sources.size(), 1u);
  EXPECT_TRUE(loaded.sources[0].paused);
  EXPECT_EQ(loaded.sources[0].lastRun, 6u);
  EXPECT_TRUE(loaded.saved_whole);
  EXPECT_TRUE(store.saved_whole);

  store.sources[0].lastRun = 7;
  store.sources[0].fileCount = 3;
  save_run_figures(app_, store);
  // Reads the file directly, without the figures that load_backups applies.
  const auto alone = parse_backups_json(*platform::read_file_bytes(folder() / "backups.json"));
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->sources[0].lastRun, 6u) << "backups.json itself is left as it was";
  EXPECT_EQ(load_backups(app_).sources[0].fileCount, 3u);
}

// A file that fails to parse loads as an empty store. The next save first copies it, once and
// unchanged, to a name starting with "backups.json.unreadable-".
TEST_F(BackupsFolderTest, AnUnreadableFileLoadsEmptyAndIsKeptAsideBeforeTheNextSave) {
  fs::create_directories(folder());
  const std::string broken = R"({"sources":[{"id":"lost?"}],"index":{}})";
  std::ofstream(folder() / "backups.json") << broken;

  Store loaded = load_backups(app_);
  EXPECT_TRUE(loaded.sources.empty());
  save_backups(app_, loaded);

  // Counts the copies set aside and checks each one's content.
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(folder())) {
    if (entry.path().filename().string().starts_with("backups.json.unreadable-")) {
      ++copies;
      std::ifstream in(entry.path());
      std::stringstream content;
      content << in.rdbuf();
      EXPECT_EQ(content.str(), broken);
    }
  }
  EXPECT_EQ(copies, 1);
}

}  // namespace
}  // namespace lumen
