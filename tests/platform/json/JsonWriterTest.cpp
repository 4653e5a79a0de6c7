#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"
#include "support/TestSupport.h"

namespace korvane {
namespace {

struct TWriteCase {
  std::string FName;
  std::string FUtf8;   // the string value, UTF-8
  std::string FCompact;  // ToString() of it
  std::string FAscii;    // ToAsciiString() of it
};

class JsonStringWriter : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(JsonStringWriter, WritesBothForms) {
  const TWriteCase& c = GetParam();
  const TJsonValue value = TJsonValue::String(c.FUtf8);
  EXPECT_EQ(value.ToString(), c.FCompact);
  EXPECT_EQ(value.ToAsciiString(), c.FAscii);
  EXPECT_EQ(TJsonValue::Parse(c.FCompact).AsString(), c.FUtf8);
  EXPECT_EQ(TJsonValue::Parse(c.FAscii).AsString(), c.FUtf8);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, JsonStringWriter,
    ::testing::Values(
        TWriteCase{"Plain", "Boi 245/50", R"("Boi 245/50")", R"("Boi 245/50")"},
        TWriteCase{"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")", R"("a\"b\\c")"},
        // The ASCII form writes every character below 32 as \u, even those with a short escape.
        TWriteCase{"ShortEscapes", "\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\u0008\u000c\u000a\u000d\u0009")"},
        TWriteCase{"OtherControls", std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")",
                   R"("\u0001\u001f\u0000")"},
        TWriteCase{"DeleteStaysAsItIs", "\x7f", "\"\x7f\"", "\"\x7f\""},
        TWriteCase{"Accents", "Maçã é", "\"Maçã é\"", R"("Ma\u00e7\u00e3 \u00e9")"},
        TWriteCase{"FirstAboveAscii", "\u0080", "\"\u0080\"", R"("\u0080")"},
        TWriteCase{"LastOfBasicPlane", "\uffff", "\"\uffff\"", R"("\uffff")"},
        TWriteCase{"EmojiAsSurrogatePair", "\U0001F600", "\"\U0001F600\"", R"("\ud83d\ude00")"},
        TWriteCase{"LastCodePoint", "\U0010FFFF", "\"\U0010FFFF\"", R"("\udbff\udfff")"}),
    [](const auto& testCase) { return testCase.param.FName; });

// Strings are scanned eight bytes at a time: a character that needs an escape is found
// at every offset of a word and across word ends, and its neighbours just below and above
// the escaped ranges are left as they are.
TEST(JsonWriter, EscapesACharacterWhereverItFallsInALongString) {
  struct TSpecial {
    std::string FUtf8, FCompact, FAscii;
  };
  const TSpecial specials[] = {{"\"", R"(\")", R"(\")"},       {"\\", R"(\\)", R"(\\)"},
                               {"\x01", R"(\u0001)", R"(\u0001)"}, {"\x1f", R"(\u001f)", R"(\u001f)"},
                               {"\n", R"(\n)", R"(\u000a)"},      {"é", "é", R"(\u00e9)"},
                               {"\x7f", "\x7f", "\x7f"},          {" !#[]", " !#[]", " !#[]"}};
  for (const TSpecial& special : specials) {
    for (std::size_t length = 0; length <= 24; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        const std::string before(at, 'a'), after(length - at, 'b');
        const TJsonValue value = TJsonValue::String(before + special.FUtf8 + after);
        EXPECT_EQ(value.ToString(), '"' + before + special.FCompact + after + '"') << at << " of " << length;
        EXPECT_EQ(value.ToAsciiString(), '"' + before + special.FAscii + after + '"') << at << " of " << length;
      }
    }
  }
}

TEST(JsonWriter, WritesCompactDocumentsWithNamesEscaped) {
  TJsonValue value = TJsonValue::Object();
  value.Append("peso", TJsonValue::Number("245.50"));
  TJsonValue& list = value.Append("lista", TJsonValue::Array());
  list.Add(TJsonValue::Null());
  list.Add(TJsonValue::Boolean(true));
  list.Add(TJsonValue::Boolean(false));
  list.Add(TJsonValue::Object());
  list.Add(TJsonValue::Array());
  value.Append("descrição", TJsonValue::Integer(-7));

  EXPECT_EQ(value.ToString(), R"({"peso":245.50,"lista":[null,true,false,{},[]],"descrição":-7})");
  EXPECT_EQ(value.ToAsciiString(), R"({"peso":245.50,"lista":[null,true,false,{},[]],"descri\u00e7\u00e3o":-7})");
}

// A value nested far deeper than any parsed document is written, compared and destroyed
// without exhausting the stack.
TEST(JsonWriter, HandlesValuesBuiltDeeperThanTheParseLimit) {
  const auto nested = [](std::size_t depth) {
    TJsonValue value = TJsonValue::Integer(1);
    for (std::size_t i = 0; i < depth; ++i) {
      TJsonValue outer = i % 2 == 0 ? TJsonValue::Array() : TJsonValue::Object();
      if (outer.IsArray()) {
        outer.Add(std::move(value));
      } else {
        outer.Append("a", std::move(value));
      }
      value = std::move(outer);
    }
    return value;
  };
  const TJsonValue atLimit = nested(TJsonValue::MaxDepth);
  EXPECT_EQ(TJsonValue::Parse(atLimit.ToString()), atLimit);

  const std::size_t deep = 100000;
  const std::string text = nested(deep).ToString();
  EXPECT_EQ(text.size(), 1 + deep * 2 + deep / 2 * 4);
  EXPECT_TRUE(text.starts_with("{\"a\":[{\"a\":["));
  EXPECT_TRUE(nested(deep) == nested(deep));
}

// Writes a value through the stream writer piece by piece: containers opened and closed,
// members named, scalars given whole; the whole-value call is taken at `wholeDepth`.
void Stream(TJsonStreamWriter& out, const TJsonValue& value, int wholeDepth) {
  if (wholeDepth == 0 || (!value.IsArray() && !value.IsObject())) {
    out.Value(value);
    return;
  }
  if (value.IsArray()) {
    out.BeginArray();
    for (const TJsonValue& item : value.Items()) Stream(out, item, wholeDepth - 1);
    out.EndArray();
    return;
  }
  out.BeginObject();
  for (const auto& [name, member] : value.Members()) {
    out.WrittenKey(TJsonStreamWriter::KeyText(name));
    Stream(out, member, wholeDepth - 1);
  }
  out.EndObject();
}

// The stream writer gives the bytes the value writer gives, commas and colons placed
// whether the pieces are written one by one or as whole values, after text already there.
TEST(JsonStreamWriter, WritesWhatTheValueWriterWrites) {
  const std::vector<std::string> documents = {
      R"([])",
      R"({})",
      R"("a\"b\u0001é")",
      R"([[],{},[[]],{"a":{}},null,true,false,0,-1.50e+3])",
      R"({"peso":245.50,"lista":[null,{"x\ty":[1,2,{"z":[]}]},"\u00e7"],"descrição":-7,"":""})",
      R"([{"campo_livre":{"id_pk":1},"itens":[1,2,3],"vazio":[]},{"campo_livre":{"id_pk":2},"itens":[],"vazio":[]}])",
  };
  for (const std::string& document : documents) {
    const TJsonValue value = TJsonValue::Parse(document);
    for (const int wholeDepth : {0, 1, 2, 100}) {
      SCOPED_TRACE(document + " whole at depth " + std::to_string(wholeDepth));
      std::string text = "before:";
      {
        TJsonStreamWriter out(text);
        Stream(out, value, wholeDepth);
      }
      EXPECT_EQ(text, "before:" + value.ToString());
    }
  }
}


// A string given to the stream writer is checked for UTF-8 as it is copied: every character
// that needs an escape, wherever it falls, gives the value writer's bytes, into one string
// or into blocks.
TEST(JsonStreamWriter, WritesStringsAsTheValueWriterDoes) {
  const std::string specials[] = {"\"", "\\", "\x01", "\x1f", "\n", "\t", "é", "\U0001F600", "\x7f", " !#[]"};
  for (const std::string& special : specials) {
    for (std::size_t length = 0; length <= 20; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        const std::string utf8 = std::string(at, 'a') + special + std::string(length - at, 'b');
        const std::string expected = "[" + TJsonValue::String(utf8).ToString() + ",1]";
        std::string text;
        TTextBlocks blocks;
        {
          TJsonStreamWriter toText(text);
          TJsonStreamWriter toBlocks(blocks);
          for (TJsonStreamWriter* out : {&toText, &toBlocks}) {
            out->BeginArray();
            out->String(utf8);
            out->Number("1");
            out->EndArray();
          }
        }
        EXPECT_EQ(text, expected) << at << " of " << length;
        EXPECT_EQ(std::move(blocks).Joined(), expected) << at << " of " << length;
      }
    }
  }
}

// A string that is not UTF-8 is refused naming its first bad byte and leaves nothing
// written, its comma included, even where it would have run into a new block.
TEST(JsonStreamWriter, LeavesNothingOfAStringThatIsNotUtf8) {
  struct TBadCase {
    std::string Utf8;
    std::size_t BadByte;
  };
  const TBadCase cases[] = {{"\xff", 0}, {"ab\xc3", 2}, {"abcdefgh\xe9t\xe9", 8}, {"ok \xed\xa0\x80", 3}};
  for (const TBadCase& c : cases) {
    for (const std::size_t filler : {std::size_t{0}, TTextBlocks::BlockBytes - 12}) {
      SCOPED_TRACE(std::to_string(c.BadByte) + " after " + std::to_string(filler));
      const std::string head = "[" + TJsonValue::String(std::string(filler, 'x')).ToString();
      TTextBlocks blocks;
      {
        TJsonStreamWriter out(blocks);
        out.BeginArray();
        out.String(std::string(filler, 'x'));
        try {
          out.String(c.Utf8 + std::string(40, 'y'));
          ADD_FAILURE() << "no error";
        } catch (const EJsonError& error) {
          EXPECT_STREQ(error.what(), ("String is not valid UTF-8 (byte " + std::to_string(c.BadByte) + ")").c_str());
        }
        out.Number("2");
        out.EndArray();
      }
      EXPECT_EQ(std::move(blocks).Joined(), head + ",2]");
    }
  }
}

// Text of many blocks reads as the one string it stands for, with a head and a tail put
// around it where it is joined.
TEST(TextBlocks, JoinsTheirTextWithAHeadAndATail) {
  const std::string piece = "\"0123456789abcdef\",";
  TTextBlocks blocks(std::string("["));
  std::string expected = "[";
  {
    TJsonTextOut out(blocks);
    while (expected.size() < 2 * TTextBlocks::BlockBytes + 100) {
      out += std::string_view(piece);
      out += 'x';
      expected += piece + 'x';
    }
  }
  EXPECT_EQ(blocks.Size(), expected.size());
  EXPECT_EQ(std::move(blocks).Joined("{", "}"), "{" + expected + "}");
}

// A request's sender finds a byte's block from its offset alone: every block but the last
// is whole, the writer's first too, though it starts small and grows.
TEST(TextBlocks, EveryBlockButTheLastIsWhole) {
  TTextBlocks blocks;
  {
    TJsonTextOut out(blocks);
    for (std::size_t written = 0; written < 2 * TTextBlocks::BlockBytes + 100; written += 7)
      out += std::string_view("abcdefg");
  }
  const std::vector<std::string> list = std::move(blocks).TakeBlocks();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].size(), TTextBlocks::BlockBytes);
  EXPECT_EQ(list[1].size(), TTextBlocks::BlockBytes);
}

// Texts the writer would write otherwise, or that are no JSON at all, are not taken for its
// own form (they are read and written again instead); what is taken is posted as it stands.
TEST(WrittenForm, TakesOnlyTheWritersOwnText) {
  const struct {
    const char* Text;
    std::optional<std::size_t> Items;
  } cases[] = {
      {R"([])", 0},
      {R"([[],{},[[1]]])", 3},
      {R"([{"a":"x\"\\\b\f\n\r\t\u0001\u001f/","b":[null,true,false,-0.50,12e3]},"ç€😀"])", 2},
      {R"([ 1])", std::nullopt},
      {R"([1,2] )", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {R"(["\/"])", std::nullopt},
      {R"(["\u0041"])", std::nullopt},
      {R"(["\u001F"])", std::nullopt},
      {R"(["\u000a"])", std::nullopt},
      {R"(["\u00e7"])", std::nullopt},
      {"[\"a\tb\"]", std::nullopt},
      {R"([1e400])", std::nullopt},
      {R"([01])", std::nullopt},
      {R"([1,])", std::nullopt},
      {R"([{"a"1}])", std::nullopt},
      {R"([{"a":1,}])", std::nullopt},
      {R"([nul])", std::nullopt},
      {R"([1]])", std::nullopt},
      {R"([[1])", std::nullopt},
      {"[\"\xC3\"]", std::nullopt},
      {"[\"\xED\xA0\x80\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(WrittenFormArrayItems(c.Text), c.Items);
    if (c.Items) {
      EXPECT_EQ(AsciiOfWrittenForm(c.Text), TJsonValue::Parse(c.Text).ToAsciiString());
    }
  }
}

TEST(WrittenForm, StopsAtTheReadersDepth) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(WrittenFormArrayItems(nested(TJsonValue::MaxDepth)), 1u);
  EXPECT_EQ(WrittenFormArrayItems(nested(TJsonValue::MaxDepth + 1)), std::nullopt);
}

}  // namespace
}  // namespace korvane
