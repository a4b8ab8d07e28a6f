#pragma once

#include "chart/ui/chartwidget.h"
#include "sites/reporttablemodel.h"
#include "sites/ui/reportlistview.h"
#include "sites/ui/tform2.h"

#include <QAction>
#include <QByteArray>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

// A test found no part, or more than one, of the name it asked for.
class MissingPart : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one object of type T named name that belongs to window: a widget,
// menu item, timer or model, found by object name. Parts of a dialog the
// window owns are that dialog's (ask the dialog for them). A missing or
// ambiguous name fails the test with the name and throws, so the test
// function (or benchmark program) stops there.
template <class T> T* part(const QObject& window, const char* name) {
    QList<T*> found;
    for (T* candidate : window.findChildren<T*>(QLatin1String(name))) {
        bool inDialog = false;
        for (QObject* o = candidate->parent(); o && o != &window; o = o->parent())
            inDialog = inDialog || qobject_cast<QDialog*>(o) != nullptr;
        if (!inDialog)
            found << candidate;
    }
    if (found.size() == 1)
        return found.front();
    const QByteArray message = QByteArray(found.isEmpty() ? "no " : "more than one ") +
                               T::staticMetaObject.className() + " named \"" + name + "\" in " +
                               window.objectName().toUtf8();
    if (QTest::currentTestFunction())
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    throw MissingPart(message.toStdString());
}

template <class T> T* part(const QObject* window, const char* name) {
    return part<T>(*window, name);
}
