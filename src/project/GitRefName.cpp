/*
 * Checks a branch or tag name on its UTF-8 bytes: rules on the whole name first, then each byte,
 * then each slash-separated component.
 */
#include "project/GitRefName.h"

#include <QByteArray>
#include <QByteArrayView>

namespace gitrefname
{
namespace
{
bool forbidden(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so non-ASCII names are allowed.
    return byte < 0x20 || byte == 0x7f || QByteArrayView(" ~^:?*[\\").contains(c);
}

bool acceptableComponent(QByteArrayView component)
{
    return !component.isEmpty() && !component.startsWith('.') && !component.endsWith(".lock");
}
} // namespace

bool acceptable(QStringView name)
{
    const QByteArray bytes = name.toUtf8();
    if (bytes.isEmpty() || bytes.size() > kLongest || bytes.startsWith('-') || bytes == "@" || bytes.endsWith('.') ||
        bytes.contains("..") || bytes.contains("@{"))
        return false;
    for (const char c : bytes) {
        if (forbidden(c))
            return false;
    }
    // Walks the components between slashes: "a//b" gives an empty component and "a/.x" one that
    // starts with a dot, and both are refused.
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = bytes.indexOf('/', start);
        const QByteArrayView component =
            QByteArrayView(bytes).sliced(start, (slash < 0 ? bytes.size() : slash) - start);
        if (!acceptableComponent(component))
            return false;
        // The last component has passed too; "a/b/" would have failed on its empty last one.
        if (slash < 0)
            return true;
        start = slash + 1;
    }
}

QString refusal()
{
    return QStringLiteral("Use a branch or tag name that Git accepts, such as main or v2.1: no leading hyphen, spaces "
                          "or control characters.");
}
} // namespace gitrefname
