#pragma once

// A window holding one QML scene written inline, for tests of the module's items. Scenes render
// with the software scene graph, the renderer whose look has to match the OpenGL one.

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

#include <algorithm>
#include <memory>

namespace orvo::testing {

// An item anywhere under `root` in the visual tree, popups included (they live in the overlay).
inline QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

inline QQuickItem *findItem(QQuickWindow &window, const QString &objectName)
{
    return findItem(window.contentItem(), objectName);
}

// Scrolls `flickable` so that `item`, somewhere in its content, sits in the middle of its view:
// a click lands on an item only where the window shows it.
inline void scrollIntoView(QQuickItem *flickable, QQuickItem *item)
{
    auto *content = flickable->property("contentItem").value<QQuickItem *>();
    const double top = item->mapToItem(content, QPointF()).y();
    const double last = std::max(0.0, flickable->property("contentHeight").toDouble() - flickable->height());
    flickable->setProperty("contentY",
                           std::clamp(top - (flickable->height() - item->height()) / 2, 0.0, last));
}

class QuickScene
{
public:
    // Call before the first window of the process exists.
    static void useSoftwareRenderer()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // `initialProperties` set the scene's required properties (objects made in C++, for example).
    QuickScene(const QByteArray &qml, QSize size, QColor background = QColor(5, 5, 5),
               const QVariantMap &initialProperties = {})
    {
        _engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&_engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/tests/Scene.qml")));
        _root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(initialProperties)));
        if (!_root) {
            _errors = component.errorString();
            return;
        }
        _window.setColor(background);
        _window.resize(size);
        _root->setParentItem(_window.contentItem());
    }
    ~QuickScene() { _root.reset(); }

    bool isReady() const { return bool(_root); }
    QString errors() const { return _errors; }
    QQuickWindow &window() { return _window; }
    QQuickItem *root() const { return _root.get(); }

    template <typename T = QQuickItem>
    T *find(const char *objectName) const
    {
        return _root->findChild<T *>(QLatin1String(objectName));
    }

    bool show()
    {
        _window.show();
        return QTest::qWaitForWindowExposed(&_window);
    }

    // The window as drawn, in logical pixels.
    QImage grab()
    {
        QImage image = _window.grabWindow();
        if (image.devicePixelRatio() != 1.0)
            image = image.scaled(_window.size());
        return image.convertToFormat(QImage::Format_ARGB32);
    }

private:
    QQmlEngine _engine;
    QQuickWindow _window;
    std::unique_ptr<QQuickItem> _root;
    QString _errors;
};

} // namespace orvo::testing
