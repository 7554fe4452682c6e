#include "textout/jsonwriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/runtool.h"

namespace acs {

namespace {

// The text a writer makes, through a stream with the smallest buffer, so
// that long values cross many flushes.
std::string JsonOf(const std::function<void(JsonWriter&)>& write) {
  std::string text;
  TextOut out;
  EXPECT_TRUE(OpenText(&out, StringSink(&text), MAX_RESERVE));
  JsonWriter json{&out};
  write(json);
  EXPECT_EQ(json.depth, 0);
  EXPECT_EQ(FinishText(out), 0);
  return text;
}

std::string StringJson(const std::string& bytes) {
  return JsonOf([&](JsonWriter& json) { JsonString(json, bytes.data(), bytes.size()); });
}

// What Python's json module reads from `document`, written back with every
// code point above 7F as an escape: the value a program gets, shown exactly.
// Empty with `skipped` set when there is no Python.
std::string ParsedByPython(const std::string& document, bool* skipped) {
  *skipped = std::string(PYTHON3_EXECUTABLE).empty();
  if (*skipped) return "";
  const std::string path = WriteScratchFile("doc.json", document);
  const RunResult run = RunTool(
      PYTHON3_EXECUTABLE,
      {"-c",
       "import json,sys\n"
       "with open(sys.argv[1], 'rb') as f: v = json.loads(f.read().decode('utf-8'))\n"
       "sys.stdout.write(json.dumps(v, ensure_ascii=True, separators=(',', ':')))\n",
       path});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

TEST(JsonWriter, PlacesCommasAndColonsInNestedContainers) {
  const std::string text = JsonOf([](JsonWriter& json) {
    JsonBeginObject(json);
    JsonKey(json, "version");
    JsonInt(json, 1);
    JsonKey(json, "empty");
    JsonBeginArray(json);
    JsonEndArray(json);
    JsonKey(json, "items");
    JsonBeginArray(json);
    for (int i = 0; i < 3; ++i) {
      JsonBeginObject(json);
      JsonKey(json, "n");
      JsonInt(json, i == 2 ? INT64_MIN : i);
      JsonKey(json, "inner");
      JsonBeginArray(json);
      JsonBool(json, i == 0);
      JsonNull(json);
      JsonBeginObject(json);
      JsonEndObject(json);
      JsonEndArray(json);
      JsonEndObject(json);
    }
    JsonEndArray(json);
    JsonKey(json, "last");
    JsonLiteral(json, "x");
    JsonEndObject(json);
  });
  EXPECT_EQ(text,
            "{\"version\":1,\"empty\":[],\"items\":["
            "{\"n\":0,\"inner\":[true,null,{}]},"
            "{\"n\":1,\"inner\":[false,null,{}]},"
            "{\"n\":-9223372036854775808,\"inner\":[false,null,{}]}],"
            "\"last\":\"x\"}");
  bool skipped = false;
  const std::string parsed = ParsedByPython(text, &skipped);
  if (!skipped) {
    EXPECT_EQ(parsed, text);
  }
}

// Each case: the bytes, what the writer makes of them, whether they are
// valid UTF-8, and the value a parser reads (as Python writes it back with
// escapes for everything beyond ASCII).
struct StringCase {
  const char* what;
  std::string bytes;
  std::string written;
  bool valid;
  std::string parsed;
};

const StringCase string_cases[] = {
    {"empty", "", "\"\"", true, "\"\""},
    {"plain ASCII", "sv_weaponstay", "\"sv_weaponstay\"", true, "\"sv_weaponstay\""},
    {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", true, "\"a\\\"b\\\\c\""},
    {"short control escapes", "\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\"", true, "\"\\n\\t\\r\\b\\f\""},
    {"other controls and DEL", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\"", true,
     "\"\\u0001\\u001f\\u007f\""},
    {"zero byte", std::string("a\0b", 3), "\"a\\u0000b\"", true, "\"a\\u0000b\""},
    {"2-byte sequence", "\xc3\xa9", "\"\xc3\xa9\"", true, "\"\\u00e9\""},
    {"3-byte sequence", "\xe2\x82\xac", "\"\xe2\x82\xac\"", true, "\"\\u20ac\""},
    {"4-byte sequence", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"", true, "\"\\ud83d\\ude00\""},
    {"highest code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\"", true,
     "\"\\udbff\\udfff\""},
    {"lone Latin-1 byte", "T\xfcr", "\"T\\u00fcr\"", false, "\"T\\u00fcr\""},
    {"lone continuation byte", "\x80", "\"\\u0080\"", false, "\"\\u0080\""},
    {"overlong 2-byte slash", "\xc0\xaf", "\"\\u00c0\\u00af\"", false, "\"\\u00c0\\u00af\""},
    {"overlong 3-byte", "\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\"", false,
     "\"\\u00e0\\u0080\\u00af\""},
    {"overlong 4-byte", "\xf0\x8f\xbf\xbf", "\"\\u00f0\\u008f\\u00bf\\u00bf\"", false,
     "\"\\u00f0\\u008f\\u00bf\\u00bf\""},
    {"UTF-16 surrogate in UTF-8", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\"", false,
     "\"\\u00ed\\u00a0\\u0080\""},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\"", false,
     "\"\\u00f4\\u0090\\u0080\\u0080\""},
    {"bytes that lead nothing", "\xf5\xff", "\"\\u00f5\\u00ff\"", false, "\"\\u00f5\\u00ff\""},
    // A sequence that breaks off: its bytes go out one by one and the byte
    // that broke it starts afresh (here a valid sequence of its own).
    {"cut sequence then a valid one", "\xe2\x82\xc3\xa9", "\"\\u00e2\\u0082\xc3\xa9\"", false,
     "\"\\u00e2\\u0082\\u00e9\""},
    {"cut sequence then ASCII", "\xf0\x9f" "ab", "\"\\u00f0\\u009fab\"", false,
     "\"\\u00f0\\u009fab\""},
    {"sequence cut by the end", "ok\xe2\x82", "\"ok\\u00e2\\u0082\"", false,
     "\"ok\\u00e2\\u0082\""},
};

TEST(JsonWriter, StringsPassValidUtf8AndWriteEveryOtherByteAsItsLatin1Escape) {
  for (const StringCase& c : string_cases) {
    std::string text;
    TextOut out;
    ASSERT_TRUE(OpenText(&out, StringSink(&text), MAX_RESERVE));
    JsonWriter json{&out};
    EXPECT_EQ(JsonString(json, c.bytes.data(), c.bytes.size()), c.valid) << c.what;
    FinishText(out);
    EXPECT_EQ(text, c.written) << c.what;
  }
}

TEST(JsonWriter, APythonParserReadsEveryStringCaseAsItsCodePoints) {
  // All cases in one document, one parser run.
  std::string document = "[";
  std::string expected = "[";
  for (const StringCase& c : string_cases) {
    if (document.size() > 1) {
      document += ',';
      expected += ',';
    }
    document += StringJson(c.bytes);
    expected += c.parsed;
  }
  document += "]";
  expected += "]";
  bool skipped = false;
  const std::string parsed = ParsedByPython(document, &skipped);
  if (skipped) GTEST_SKIP() << "no python3";
  EXPECT_EQ(parsed, expected);
}

TEST(JsonWriter, SequencesCutBetweenPiecesAndAcrossTheBufferComeOutWhole) {
  // Every byte of a mixed string fed as its own piece gives the same text
  // as the whole string at once.
  const std::string mixed = "a\xf0\x9f\x98\x80\xc3\xa9\xe2\x82\xac\xed\xa0\x80\"\n\xff z";
  const std::string whole = StringJson(mixed);
  const std::string byte_wise = JsonOf([&](JsonWriter& json) {
    JsonBeginString(json);
    for (const char ch : mixed) JsonStringPiece(json, &ch, 1);
    EXPECT_FALSE(JsonEndString(json));
  });
  EXPECT_EQ(byte_wise, whole);

  // A long string of 4-byte sequences, mixed with bytes that escape to six,
  // crosses many buffer flushes and reservations at every alignment.
  std::string long_text;
  std::string expected = "\"";
  for (int i = 0; i < 40000; ++i) {
    long_text += "\xf0\x9f\x98\x80";
    expected += "\xf0\x9f\x98\x80";
    if (i % 7 == 0) {
      long_text += '\x01';
      expected += "\\u0001";
    }
  }
  expected += "\"";
  EXPECT_EQ(StringJson(long_text), expected);
  const std::string in_pieces = JsonOf([&](JsonWriter& json) {
    JsonBeginString(json);
    for (size_t at = 0; at < long_text.size(); at += 4093) {
      JsonStringPiece(json, long_text.data() + at, std::min<size_t>(4093, long_text.size() - at));
    }
    EXPECT_TRUE(JsonEndString(json));
  });
  EXPECT_EQ(in_pieces, expected);
  bool skipped = false;
  const std::string parsed = ParsedByPython(expected, &skipped);
  if (!skipped) {
    EXPECT_EQ(parsed.size(), 2 + 40000 * 12 + (40000 / 7 + 1) * 6);
  }
}

TEST(JsonWriter, HexPiecesWriteTheExactBytes) {
  const std::string bytes("\x00\x7f\x80\xc3\xa9\xff", 6);
  const std::string text = JsonOf([&](JsonWriter& json) {
    JsonBeginArray(json);
    JsonBeginString(json);
    JsonHexPiece(json, bytes.data(), bytes.size());
    EXPECT_TRUE(JsonEndString(json));
    JsonBeginString(json);
    JsonEndString(json);
    JsonEndArray(json);
  });
  EXPECT_EQ(text, "[\"007f80c3a9ff\",\"\"]");
}

}  // namespace

}  // namespace acs
