// The keyboard: window shortcuts, the focus chain, the names a screen reader
// says, the context menus opened by key, and the site filter (Ctrl+F).
#include "shell/ui/tform1.h"

#include "chart/ui/chartwidget.h"
#include "sites/reporttablemodel.h"
#include "sites/sitesortfilter.h"
#include "sites/ui/reportlistview.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Escape in the filter field clears and hides it; the chart's panel shows
// the chart's focus, which the chart's own drawing leaves out.
class KeyboardWatcher : public QObject {
public:
    KeyboardWatcher(TForm1* form, QLineEdit* filter, QWidget* chart, QFrame* chartPanel)
        : QObject(form), form_(form), filter_(filter), chart_(chart), chartPanel_(chartPanel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == filter_ && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            form_->guarded([this] { form_->hideSiteFilter(); });
            return true;
        }
        if (watched == chart_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            chartPanel_->setFrameShadow(event->type() == QEvent::FocusIn ? QFrame::Sunken : QFrame::Raised);
        return false;
    }

private:
    TForm1* form_;
    QLineEdit* filter_;
    QWidget* chart_;
    QFrame* chartPanel_;
};

QString withKey(const QString& caption, const QKeySequence& key) {
    return QStringLiteral("%1 (%2)").arg(caption, key.toString(QKeySequence::NativeText));
}

} // namespace

void TForm1::setUpKeyboard() {
    // The filter field, above the site table and hidden until Ctrl+F.
    siteFilter = new QLineEdit(Panel2);
    siteFilter->setObjectName(QStringLiteral("siteFilter"));
    siteFilter->setPlaceholderText(QStringLiteral("输入域名中的文字筛选站点，Esc 清除"));
    siteFilter->setClearButtonEnabled(true);
    siteFilter->hide();
    static_cast<QVBoxLayout*>(Panel2->layout())->insertWidget(0, siteFilter);
    connect(siteFilter, &QLineEdit::textChanged, this,
            [this](const QString& text) { guarded([&] { applySiteFilter(text); }); });
    auto refreshCount = [this] {
        if (!siteView->domainFilter().isEmpty())
            applySiteFilter(siteView->domainFilter());
    };
    connect(sites, &QAbstractItemModel::rowsInserted, this, refreshCount);
    connect(sites, &QAbstractItemModel::rowsRemoved, this, refreshCount);

    // Window shortcuts. An action in a menu shows its key there; the tool
    // buttons show theirs in their tooltips.
    auto key = [this](const char* name, const QList<QKeySequence>& keys, void (TForm1::*handler)()) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
        return a;
    };
    startKey = key("startKey", {QKeySequence(Qt::Key_F5)}, &TForm1::SpeedButton1Click);
    stopKey = key("stopKey", {QKeySequence(Qt::SHIFT | Qt::Key_F5)}, &TForm1::SpeedButton2Click);
    saveKey = key("saveKey", {QKeySequence(Qt::CTRL | Qt::Key_S)}, &TForm1::SpeedButton3Click);
    filterKey = key("filterKey", {QKeySequence(Qt::CTRL | Qt::Key_F)}, &TForm1::showSiteFilter);
    // The window closes as by its close button (FormClose runs from there).
    closeKey = key("closeKey", {QKeySequence(Qt::CTRL | Qt::Key_Q)}, &TForm1::closeWindow);
    menuKey = key("menuKey", {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)},
                  &TForm1::openFocusedMenu);

    auto menuKeyed = [this](QAction* item, const QKeySequence& keys, Qt::ShortcutContext context) {
        item->setShortcut(keys);
        item->setShortcutContext(context);
        item->setShortcutVisibleInContextMenu(true);
    };
    // Insert, Ctrl+I and Ctrl+E anywhere in the window; Delete only in the
    // site table, where it names the site it removes.
    menuKeyed(N19, QKeySequence(Qt::Key_Insert), Qt::WindowShortcut);
    menuKeyed(N21, QKeySequence(Qt::CTRL | Qt::Key_I), Qt::WindowShortcut);
    menuKeyed(N22, QKeySequence(Qt::CTRL | Qt::Key_E), Qt::WindowShortcut);
    addActions({N19, N21, N22});
    menuKeyed(N18, QKeySequence(QKeySequence::Delete), Qt::WidgetShortcut);
    lv->addAction(N18);

    SpeedButton1->setToolTip(withKey(SpeedButton1->text(), startKey->shortcut()));
    SpeedButton2->setToolTip(withKey(SpeedButton2->text(), stopKey->shortcut()));
    SpeedButton3->setToolTip(withKey(SpeedButton3->text(), saveKey->shortcut()));
    SpeedButton4->setToolTip(withKey(SpeedButton4->text(), N19->shortcut()));

    // The focus chain: the source check boxes, the four buttons, the site
    // table, the history table and the chart; the filter field, when shown,
    // comes just before the site table.
    for (QToolButton* b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4})
        b->setFocusPolicy(Qt::StrongFocus);
    Chart1->setFocusPolicy(Qt::StrongFocus);
    QList<QWidget*> chain{quanxuan};
    for (QCheckBox* box : sourceBoxes)
        chain << box;
    chain << SpeedButton1 << SpeedButton2 << SpeedButton3 << SpeedButton4 << siteFilter << lv << lv2
          << Chart1;
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    // What a screen reader says of each.
    auto speak = [](QWidget* w, const QString& name, const QString& description) {
        w->setAccessibleName(name);
        w->setAccessibleDescription(description);
    };
    speak(quanxuan, quanxuan->text(), QStringLiteral("勾选或取消全部搜索引擎"));
    for (QCheckBox* box : sourceBoxes)
        speak(box, box->text(), QStringLiteral("统计时查询%1").arg(box->text()));
    speak(SpeedButton1, SpeedButton1->text(), QStringLiteral("逐个查询列表中的全部站点"));
    speak(SpeedButton2, SpeedButton2->text(), QStringLiteral("停止正在进行的查询"));
    speak(SpeedButton3, SpeedButton3->text(), QStringLiteral("把本次查询结果保存到历史记录"));
    speak(SpeedButton4, SpeedButton4->text(), QStringLiteral("添加一个要查询的站点域名"));
    speak(siteFilter, QStringLiteral("筛选站点"), QStringLiteral("只显示域名中含有所输入文字的站点"));
    speak(lv, QStringLiteral("站点列表"), QStringLiteral("站点域名及各搜索引擎的收录数，点击列标题排序"));
    speak(lv2, QStringLiteral("历史记录"), QStringLiteral("所选站点保存过的查询结果"));
    speak(Chart1, QStringLiteral("历史收录曲线图"),
          QStringLiteral("所选站点的历史曲线，右键切换曲线或保存图片"));

    auto* watcher = new KeyboardWatcher(this, siteFilter, Chart1, quxian_p);
    siteFilter->installEventFilter(watcher);
    Chart1->installEventFilter(watcher);
}

void TForm1::showSiteFilter() {
    siteFilter->show();
    siteFilter->setFocus(Qt::ShortcutFocusReason);
    siteFilter->selectAll();
}

void TForm1::hideSiteFilter() {
    siteFilter->clear(); // shows every site again
    siteFilter->hide();
    lv->setFocus(Qt::OtherFocusReason);
}

void TForm1::applySiteFilter(const QString& text) {
    siteView->setDomainFilter(text);
    if (text.isEmpty())
        setStatusText(QStringLiteral("显示全部 %1 个站点").arg(sites->count()));
    else
        setStatusText(QStringLiteral("筛选“%1”：显示 %2 个站点，共 %3 个")
                          .arg(text)
                          .arg(siteView->rowCount())
                          .arg(sites->count()));
}

void TForm1::openFocusedMenu() {
    QWidget* focused = focusWidget();
    if (focused == lv || focused == lv2) {
        auto* table = static_cast<ReportListView*>(focused);
        // At the current row, or at the top of an empty table.
        QPoint at(table->viewport()->width() / 4, 0);
        if (const QModelIndex current = table->currentIndex(); current.isValid())
            at = table->visualRect(current).center();
        emit table->customContextMenuRequested(at);
    } else if (focused == Chart1) {
        emit Chart1->menuRequested(Chart1->mapToGlobal(Chart1->rect().center()));
    }
}
