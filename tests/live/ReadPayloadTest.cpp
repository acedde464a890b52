/*
 * Tests ReadPayload, which reads each value of a string-keyed payload either as a parsed JSON
 * fragment or as its raw text. One table-driven test feeds single values through a one-key payload
 * and checks which reading is chosen, that it matches ReadPayload::readFragment, and which JSON
 * kind results. A second test reads the same text payload with and without the Json object it was
 * made from and requires the two readings to match. A third covers a key that is absent.
 */
#include "live/ReadPayload.h"

#include <gtest/gtest.h>

namespace
{
// Text means the value stays raw text (ReadValue::text is set); every other member names the JSON
// kind the fragment must parse as.
enum class Read { Text, Number, Boolean, Null, String, Object, Array };

// The name becomes the gtest parameter name, so each must be unique and usable as an identifier.
struct Case
{
    const char *name;
    const char *value;
    Read want;
};

class ReadPayloadValue : public ::testing::TestWithParam<Case>
{
};

// Every value is read as a JSON fragment when it is one, else kept as its text; the shortcut for
// plain text must agree with the parser.
TEST_P(ReadPayloadValue, ReadsAsJsonOrText)
{
    // The value is decoded from UTF-8, so the ByteOrderMark case reaches ReadPayload as a single
    // leading character before the 7.
    const EventPayload raw{{QStringLiteral("k"), QString::fromUtf8(GetParam().value)}};
    const ReadPayload payload(raw);
    const ReadValue value = payload.value("k");
    ASSERT_TRUE(value.present());
    // text is null exactly when the fragment parses, so the text shortcut and the parser cannot
    // disagree: "+2" and "02" fail JSON number rules and stay text.
    EXPECT_EQ(bool(ReadPayload::readFragment(raw.value("k"))), value.text == nullptr);
    switch (GetParam().want) {
    case Read::Text:
        // Pointer equality: text points at the QString stored in raw, not a copy, so raw must
        // outlive the ReadValue.
        EXPECT_EQ(value.text, &raw.find(QStringLiteral("k")).value());
        break;
    case Read::Number:
        EXPECT_TRUE(value.isNumber());
        break;
    case Read::Boolean:
        EXPECT_TRUE(value.isBoolean());
        break;
    case Read::Null:
        EXPECT_TRUE(value.json && value.json->is_null());
        break;
    case Read::String:
        EXPECT_TRUE(value.json && value.json->is_string());
        break;
    case Read::Object:
        EXPECT_TRUE(value.isObject());
        break;
    case Read::Array:
        EXPECT_TRUE(value.isArray());
        break;
    }
    // isString holds for both readings, raw text and a quoted JSON string such as "\"2\"", so it
    // does not tell them apart.
    EXPECT_EQ(value.isString(), GetParam().want == Read::Text || GetParam().want == Read::String);
}

// Surrounding whitespace is accepted (" true\n" is a boolean), but an empty or blank value, a bare
// "{" or "trueish" is no fragment and stays text.
INSTANTIATE_TEST_SUITE_P(Table, ReadPayloadValue,
                         ::testing::Values(Case{"Word", "hello", Read::Text}, Case{"Empty", "", Read::Text},
                                           Case{"Blank", "  ", Read::Text}, Case{"Integer", "2", Read::Number},
                                           Case{"PaddedBoolean", " true\n", Read::Boolean},
                                           Case{"Null", "null", Read::Null}, Case{"Quoted", "\"2\"", Read::String},
                                           Case{"PlusSign", "+2", Read::Text}, Case{"LeadingZero", "02", Read::Text},
                                           Case{"TrueWord", "trueish", Read::Text},
                                           Case{"Object", "{\"a\":1}", Read::Object}, Case{"Array", "[1]", Read::Array},
                                           Case{"OpenBrace", "{", Read::Text},
                                           Case{"ByteOrderMark",
                                                "\xEF\xBB\xBF"
                                                "7",
                                                Read::Number}),
                         [](const auto &info) { return std::string(info.param.name); });

// Read with the object its texts were made from, every value is the one its text reads as: strings
// that read as numbers or arrays included.
TEST(ReadPayload, TheObjectATextWasMadeFromReadsAsItsText)
{
    // The object mixes nested arrays and objects, strings that look like JSON ("42", "[1]"), a
    // whole-valued float and an empty object.
    const Json object = *json::tryParse(QByteArray(
        R"({"list":[1,{"a":"b"}],"map":{"c":[2.5,null]},"numeral":"42","bracketed":"[1]","word":"hi",)"
        R"("number":3.5,"whole":7.0,"yes":true,"none":null,"empty":{}})"));
    const EventPayload raw = WorkspaceEvent::stringPayload(object);
    const ReadPayload fromText(raw);
    const ReadPayload fromObject(raw, &object);
    for (const auto &[key, unused] : object.items()) {
        const ReadValue a = fromText.value(key);
        const ReadValue b = fromObject.value(key);
        // Both readings must first agree on whether the value is JSON or text; only then are their
        // contents compared.
        ASSERT_EQ(bool(a.json), bool(b.json)) << key;
        if (a.json)
            EXPECT_EQ(*a.json, *b.json) << key;
        else
            EXPECT_EQ(*a.text, *b.text) << key;
    }
    // The object's own arrays and objects are read, not copies of them.
    EXPECT_EQ(fromObject.value("list").json, &object["list"]);
}

// raw() returns nullptr for a missing key and a pointer to the stored text for a present one.
TEST(ReadPayload, AbsentKeyIsAbsent)
{
    const EventPayload raw{{QStringLiteral("a"), QStringLiteral("1")}};
    const ReadPayload payload(raw);
    EXPECT_FALSE(payload.value("b").present());
    EXPECT_EQ(payload.raw("b"), nullptr);
    EXPECT_EQ(*payload.raw("a"), QStringLiteral("1"));
}
} // namespace
