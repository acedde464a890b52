/*
 * Creates a QML component from `source` the first time `wanted` is true after the declaring QML
 * has completed, and keeps it as its child. setSource, setWanted and componentComplete each call
 * make, which does nothing until all of its conditions hold.
 */
#include "ui/shared/LazyPopup.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlInfo>
#include <QQuickItem>

void LazyPopup::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    // Once an object exists, a new source does not replace it, because make returns early.
    make();
}

void LazyPopup::setProperties(const QVariantMap &properties)
{
    if (m_properties == properties)
        return;
    m_properties = properties;
    // Does not call make: the properties are read only when the object is made, so later changes
    // do not reach an existing object.
    Q_EMIT propertiesChanged();
}

void LazyPopup::setWanted(bool wanted)
{
    if (m_wanted == wanted)
        return;
    m_wanted = wanted;
    Q_EMIT wantedChanged();
    make();
}

void LazyPopup::componentComplete()
{
    // Waiting for completion lets source, properties and wanted be set in any order before
    // anything is made.
    m_complete = true;
    make();
}

void LazyPopup::make()
{
    // m_object is a guarded pointer, so if the made object is destroyed it becomes null and the
    // next call makes a fresh one.
    if (!m_complete || !m_wanted || m_object || m_source.isEmpty())
        return;
    QQmlContext *context = qmlContext(this);
    QQmlEngine *engine = qmlEngine(this);
    if (!context || !engine)
        return;
    QQmlComponent component(engine, context->resolvedUrl(m_source), QQmlComponent::PreferSynchronous);
    // A component that is not ready at once, such as one still loading or with errors, is reported
    // as a warning and nothing is made.
    QObject *made = component.isReady() ? component.beginCreate(context) : nullptr;
    if (!made) {
        qmlWarning(this) << component.errorString();
        return;
    }
    // Initial properties and the parent are set between beginCreate and completeCreate, before the
    // object's bindings are completed.
    component.setInitialProperties(made, m_properties);
    made->setParent(this);
    // A pop-up belongs to the item that declares this object, as it would if declared there itself.
    QObject *above = parent();
    while (above && !qobject_cast<QQuickItem *>(above))
        above = above->parent();
    // A parent already given in the initial properties is kept.
    if (above && !made->property("parent").value<QQuickItem *>())
        made->setProperty("parent", QVariant::fromValue(static_cast<QQuickItem *>(above)));
    component.completeCreate();
    m_object = made;
    Q_EMIT objectChanged();
}
