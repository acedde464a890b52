#pragma once

#include "core/async/CancelToken.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

class HubModel;

// The session model's identity helpers that need nothing private of it (HubModelIdentity.cpp).
namespace hubidentity
{
// A fresh executor id: a random UUID in lower-case canonical text. Drawn at creation and again when
// the project root or the signed-in user changes.
QString newHandsID();
// The identity token for a platform call of `session` in workspace `tenant`, fresh; `changed` is
// thrown once the model is gone or has moved to another session or workspace.
QCoro::Task<QString> sessionToken(QPointer<HubModel> model, QString session, QString tenant, QString changed,
                                  CancelToken cancel);
} // namespace hubidentity
