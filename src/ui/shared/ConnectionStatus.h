#pragma once

#include <QColor>
#include <QString>

// The signed-in capsule (`ConnectionLabel`) as the landing selector and the working screen's header
// both show it.

// "Signed in" with a selected workspace, else "Sign in required".
QString connectionText(bool cloudConnected);
// Green when signed in to a workspace, else the system orange at 75 % opacity.
QColor connectionDotColor(bool cloudConnected);
