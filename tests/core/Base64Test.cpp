#include "core/Base64.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace
{
// Every byte value in every position of a step: lengths around the wide steps' 24-byte groups and
// their 32-byte loads, and the narrow steps' padding of one or two bytes.
TEST(Base64, GivesQtsTextForEveryLengthAndByte)
{
    QRandomGenerator random(7);
    QByteArray bytes(300, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i < 256 ? i : random.bounded(256));
    for (qsizetype length = 0; length <= bytes.size(); ++length) {
        const QByteArrayView input = QByteArrayView(bytes).first(length);
        const QByteArray expected = input.toByteArray().toBase64();
        QByteArray wide("head:");
        base64::append(wide, input);
        QByteArray narrow("head:");
        base64::appendNarrow(narrow, input);
        ASSERT_EQ(wide, "head:" + expected) << "length " << length;
        ASSERT_EQ(narrow, "head:" + expected) << "length " << length;
        EXPECT_EQ(base64::encodedSize(length), expected.size());
    }
}
} // namespace
