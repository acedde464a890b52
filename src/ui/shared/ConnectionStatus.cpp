#include "ui/shared/ConnectionStatus.h"

#include "ui/shared/Palette.h"

QString connectionText(bool cloudConnected)
{
    return cloudConnected ? QStringLiteral("Signed in") : QStringLiteral("Sign in required");
}

QColor connectionDotColor(bool cloudConnected)
{
    if (cloudConnected)
        return Palette::green();
    // The desktop's warning orange; the palette holds no orange of its own.
    QColor orange(0xFF, 0x95, 0x00);
    orange.setAlphaF(0.75F);
    return orange;
}
