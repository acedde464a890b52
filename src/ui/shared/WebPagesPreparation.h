#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// webpages::prepare for QML: a view that makes a web page asks for it before its file is loaded
// (LazyItem's `webPage`), since loading the file starts the browser engine.
class WebPagesPreparation : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(WebPages)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static void prepare();
};
