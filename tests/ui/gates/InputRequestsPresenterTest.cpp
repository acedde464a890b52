/*
 * Checks the input-request helpers: which fields an accept sends, which modes show fields or an
 * embedded page, and the names a request's row gives a screen reader. Stored answers are keyed by
 * request id and field name, so one request never picks up another's values.
 */
#include "ui/gates/InputRequestsPresenter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
TEST(InputRequests, AnAcceptSendsEveryFieldAndADeclineNothing)
{
    const QStringList fields{"a", "b"};
    // Keys are "request:field". The req-2 entry must not reach req-1's answer, and the spaces
    // around the typed value must survive untrimmed.
    const QVariantMap values{{"req-1:b", "  typed  "}, {"req-2:a", "other request"}};
    // Field "a" has no stored value but is still sent, as an empty string.
    EXPECT_EQ(inputrequests::content("req-1", fields, values, "accept"),
              (QVariantMap{{"a", QString()}, {"b", "  typed  "}}));
    // A decline sends nothing, even though req-1 has a typed value.
    EXPECT_EQ(inputrequests::content("req-1", fields, values, "decline"), QVariantMap());
    // With no fields there is nothing to send, even on accept.
    EXPECT_EQ(inputrequests::content("req-3", {}, values, "accept"), QVariantMap());
    // A url request's schema fields are still answered, empty.
    EXPECT_EQ(inputrequests::content("req-3", {"token"}, values, "accept"), (QVariantMap{{"token", QString()}}));
}

TEST(InputRequests, OnlyAFormShowsFieldsAndOnlyAnHttpsAddressAPage)
{
    EXPECT_TRUE(inputrequests::showsFields("form"));
    EXPECT_FALSE(inputrequests::showsFields("url"));
    const std::vector<std::pair<QVariant, bool>> cases{
        {QVariant("https://example.test/authorize"), true},
        {QVariant("http://example.test/authorize"), false},
        {QVariant("HTTPS://example.test/"), false}, // exact, though QUrl lower-cases what it parses
        {QVariant("javascript:alert(1)"), false},
        {QVariant("https://exa mple.test/"), false},
        {QVariant("not a url"), false},
        {QVariant(), false},
    };
    for (const auto &[url, shown] : cases)
        EXPECT_EQ(inputrequests::showsBrowser("url", url), shown) << url.toString().toStdString();
    // The page belongs to url mode, so a form never shows one, whatever address it carries.
    EXPECT_FALSE(inputrequests::showsBrowser("form", QVariant("https://example.test/")));
}
// A screen reader names the page by the request, and each answer by what it answers, on one line.
TEST(InputRequests, ThePageAndTheAnswersNameTheRequest)
{
    EventProjection::Elicitation request;
    request.id = request.requestID = QStringLiteral("req-1");
    request.mode = QStringLiteral("url");
    request.message = QStringLiteral("Sign in to the preview\nthen come back");
    request.url = QStringLiteral("https://example.test/");
    // The line break in the message becomes a space, so the title and both answer names read as a
    // single line.
    const InputRequestRow row = inputRequestRow(request);
    EXPECT_EQ(row.title, QStringLiteral("Sign in to the preview then come back"));
    EXPECT_EQ(row.declineName, QStringLiteral("Decline input request: Sign in to the preview then come back"));
    EXPECT_EQ(row.respondName, QStringLiteral("Respond to input request: Sign in to the preview then come back"));
}
} // namespace
