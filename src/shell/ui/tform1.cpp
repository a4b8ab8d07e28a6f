/*
 * Builds and runs the main window. The constructor lays out a toolbar, the site table, the history
 * table, the chart and a status bar, then creates the popup menus and timers and connects widget,
 * menu and timer signals to their handlers, most of them through guarded. It then runs FormCreate,
 * which opens the history database, loads config.xml into one site row per entry, starts the
 * background update check and starts the dingshi timer. Closing runs FormClose, which stops a run
 * as the stop button does, then keeps the settings and closes the database before the window goes.
 */
#include "shell/ui/tform1.h"

#include "chart/ui/chartwidget.h"
#include "common/datetext.h"
#include "common/quorvaneerror.h"
#include "common/ui/windowfont.h"
#include "history/historystore.h"
#include "shell/appversion.h"
#include "shell/ui/icons.h"
#include "shell/windowplacement.h"
#include "sites/reporttablemodel.h"
#include "sites/siteconfig.h"
#include "sites/sitesortfilter.h"
#include "sites/ui/reportlistview.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Creates a frame named for lookup by object name; with bevel it gets a 1-pixel raised panel
// border, without it no border at all.
QFrame* panel(QWidget* parent, const char* name, bool bevel) {
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    if (bevel) {
        f->setFrameShape(QFrame::Panel);
        f->setFrameShadow(QFrame::Raised);
        f->setLineWidth(1);
    }
    return f;
}

} // namespace

// The paths are built by plain appending, so applicationDirectory has to end in a separator; e.g.
// /opt/q/ gives /opt/q/config.xml.
TForm1::TForm1(Platform& platform, QWidget* parent)
    : QWidget(parent), platform_(platform),
      config_path(platform.applicationDirectory() + QStringLiteral("config.xml")),
      data_path(platform.applicationDirectory() + QStringLiteral("data.mdb")),
      settings(platform.applicationDirectory() + Settings::fileName()) {
    setObjectName(QStringLiteral("TForm1"));
    buildWidgets();
    buildMenus();
    // Connections need the widgets and menu actions made by the two calls above, so this order
    // must hold.
    connectHandlers();
    setUpQuery();
    setUpChart();
    setUpSiteEditing();
    setUpKeyboard();
    applySettings();
    // FormCreate runs only after all the setup steps, so the widgets, menus and settings are in
    // place before any data is loaded.
    guarded([this] { FormCreate(); });
    if (adoc)
        adoc->usualWaits(); // start-up is over
}

TForm1::~TForm1() = default;

void TForm1::buildWidgets() {
    setWindowTitle(QStringLiteral("Tarnwick专用SEO软件系列之-Quorvane support@tarnwick.example"));
    setWindowIcon(icons::application());
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The row icons of both tables: globe, play, check, exclamation.
    const QList<QIcon> rowIcons{icons::globe(), icons::play(), icons::check(), icons::exclamation()};

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Toolbar: source check boxes and the four tool buttons, placed by hand.
    Panel1 = panel(this, "Panel1", true);
    // The toolbar's children are placed with setGeometry rather than a layout, so they keep their
    // positions when the window is resized.
    Panel1->setFixedHeight(33);
    auto box = [this](const char* name, const QString& caption, int left, int width, bool checked) {
        auto* c = new QCheckBox(caption, Panel1);
        c->setObjectName(QLatin1String(name));
        c->setGeometry(left, 8, width, 17);
        c->setChecked(checked);
        return c;
    };
    // quanxuan sits at x 8; the source boxes take their positions, widths and initial ticks from
    // the source table.
    quanxuan = box("quanxuan", QStringLiteral("全选"), 8, 49, false);
    for (int s = 0; s < sourcetable::SourceCount; ++s) {
        const sourcetable::Source& source = sourcetable::sources[size_t(s)];
        sourceBoxes[size_t(s)] = box(source.boxName, QString::fromUtf16(source.boxCaption), source.boxLeft,
                                     source.boxWidth, source.boxChecked);
    }
    // The tool buttons follow the last check box, 2 px after it, 88 px apart.
    int nextLeft = sourcetable::sources.back().boxLeft + sourcetable::sources.back().boxWidth + 2;
    auto button = [this, &nextLeft](const char* name, const QString& caption, const QIcon& icon) {
        // The current position is taken before the counter advances, so each call gets the next
        // slot.
        const int left = nextLeft;
        nextLeft += 88;
        auto* b = new QToolButton(Panel1);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setIcon(icon);
        b->setIconSize(QSize(16, 16));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        // NoFocus means that clicking a button does not take keyboard focus from the tables.
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(left, 2, 81, 28);
        return b;
    };
    SpeedButton1 = button("SpeedButton1", QStringLiteral("开始统计"), icons::play());
    SpeedButton2 = button("SpeedButton2", QStringLiteral("停止统计"), icons::stop());
    SpeedButton3 = button("SpeedButton3", QStringLiteral("保存结果"), icons::save());
    SpeedButton4 = button("SpeedButton4", QStringLiteral("添加站点"), icons::add());
    layout->addWidget(Panel1);

    // Site area: takes whatever height is left.
    Panel2 = panel(this, "Panel2", true);
    auto* l2 = new QVBoxLayout(Panel2);
    l2->setContentsMargins(0, 0, 0, 0); // the 1 px frame is the border
    // The site model belongs to the form, and the view shows it through siteView, which is set up
    // as a proxy over sites; view indexes therefore refer to siteView, not to sites.
    sites = new ReportTableModel(ReportTableModel::Kind::Sites, this);
    sites->setObjectName(QStringLiteral("sites"));
    sites->setIcons(rowIcons);
    lv = new ReportListView(0, Panel2);
    lv->setObjectName(QStringLiteral("lv"));
    siteView = new SiteSortFilter(this);
    siteView->setObjectName(QStringLiteral("siteView"));
    siteView->setSourceModel(sites);
    lv->setModel(siteView);
    l2->addWidget(lv);
    // Stretch factor 1 gives this panel all the spare height, since the other panels have fixed
    // heights.
    layout->addWidget(Panel2, 1);

    // History area.
    history_p = panel(this, "history_p", false);
    history_p->setFixedHeight(168);
    auto* l3 = new QVBoxLayout(history_p);
    l3->setContentsMargins(0, 0, 0, 0);
    history = new ReportTableModel(ReportTableModel::Kind::History, this);
    history->setObjectName(QStringLiteral("history"));
    history->setIcons(rowIcons);
    lv2 = new ReportListView(154, history_p);
    lv2->setObjectName(QStringLiteral("lv2"));
    // The history view shows its model directly, with no proxy in between.
    lv2->setModel(history);
    l3->addWidget(lv2);
    layout->addWidget(history_p);

    // Chart area.
    quxian_p = panel(this, "quxian_p", true);
    quxian_p->setFixedHeight(187);
    auto* l4 = new QVBoxLayout(quxian_p);
    l4->setContentsMargins(0, 0, 0, 0);
    Chart1 = new ChartWidget(quxian_p);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    l4->addWidget(Chart1);
    layout->addWidget(quxian_p);

    // Status bar: panel 0 "状态", panel 1 the message panel.
    sb = new QStatusBar(this);
    sb->setObjectName(QStringLiteral("sb"));
    sb->setFixedHeight(19);
    sb->setSizeGripEnabled(true);
    // The folder of config.xml and data.mdb, which depends on how the program
    // was installed, is never left to guessing.
    sb->setToolTip(
        QStringLiteral("数据文件夹：%1").arg(QDir::toNativeSeparators(platform_.applicationDirectory())));
    sbPanel0 = new QLabel(QStringLiteral("状态"), sb);
    sbPanel0->setObjectName(QStringLiteral("sbPanel0"));
    sbPanel0->setAlignment(Qt::AlignCenter);
    sbPanel0->setFixedWidth(80);
    sbPanel0->setFrameShape(QFrame::StyledPanel);
    sbPanel1 = new QLabel(sb);
    sbPanel1->setObjectName(QStringLiteral("sbPanel1"));
    sbPanel1->setMinimumWidth(50);
    sbPanel1->setFrameShape(QFrame::StyledPanel);
    sb->addWidget(sbPanel0);
    sb->addWidget(sbPanel1, 1);
    // A run's progress, right of the two panels; hidden until a run starts.
    sbProgress = new QProgressBar(sb);
    sbProgress->setObjectName(QStringLiteral("sbProgress"));
    sbProgress->setFixedSize(120, 13);
    sbProgress->setTextVisible(false);
    sbProgress->hide();
    sbProgressText = new QLabel(sb);
    sbProgressText->setObjectName(QStringLiteral("sbProgressText"));
    sbProgressText->hide();
    sb->addPermanentWidget(sbProgress);
    sb->addPermanentWidget(sbProgressText);
    layout->addWidget(sb);

    auto timerNamed = [this](const char* name, int interval) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(interval);
        return t;
    };
    // Intervals are in milliseconds: 200, 50, 1000 and 30000, which is half a minute. None is
    // started here; dingshi starts at the end of FormCreate.
    timer = timerNamed("timer", 200);
    baocun = timerNamed("baocun", 50);
    show_update = timerNamed("show_update", 1000);
    dingshi = timerNamed("dingshi", 30000);

    // A client size of 792 x 566 plus the assumed frame of 4 + 4 by 30 + 4 makes an 800 x 600
    // window.
    resize(792, 566);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The window manager's frame is known only once the window is shown;
        // until then, the frame of the 800 x 600 window this one was laid out in.
        const QMargins frame(4, 30, 4, 4);
        // placeWindowFrame fits the frame-inclusive size into the screen's available area; the
        // minimum size is the larger of the layout's hint and any set minimum. The result is then
        // shrunk back by the frame to a client size.
        const QRect placed = placeWindowFrame(size(), minimumSizeHint().expandedTo(minimumSize()), frame,
                                              screen->availableGeometry());
        resize(placed.size().shrunkBy(frame));
        move(placed.topLeft()); // a window's position is that of its frame
    }
}

void TForm1::buildMenus() {
    auto item = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(QLatin1String(name));
        return a;
    };

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    N2 = item(pm1, "N2", QStringLiteral("浏览"));
    for (int s = 0; s < sourcetable::SourceCount; ++s) {
        const sourcetable::Source& source = sourcetable::sources[size_t(s)];
        // Only sources with a shortcutItem get a page entry; the others leave their slot null, and
        // connectHandlers skips those slots.
        if (source.shortcutItem)
            sourcePageItems[size_t(s)] =
                item(pm1, source.shortcutItem, QString::fromUtf16(source.shortcutCaption));
    }
    separator(pm1, "N9");
    N18 = item(pm1, "N18", QStringLiteral("删除此站点"));
    N19 = item(pm1, "N19", QStringLiteral("添加新站点"));
    separator(pm1, "N20");
    N21 = item(pm1, "N21", QStringLiteral("导入站点列表..."));
    N22 = item(pm1, "N22", QStringLiteral("导出全部历史(CSV)..."));
    separator(pm1, "N23");
    N24 = item(pm1, "N24", QStringLiteral("网络设置..."));
    separator(pm1, "N25");
    N26 = item(pm1, "N26", QStringLiteral("转换 Access 格式的 data.mdb..."));
    separator(pm1, "N27");
    N28 = item(pm1, "N28", QStringLiteral("定时查询..."));

    pm2 = new QMenu(this);
    pm2->setObjectName(QStringLiteral("pm2"));
    N1 = item(pm2, "N1", QStringLiteral("删除选中的历史记录"));
    separator(pm2, "N3");
    N6 = item(pm2, "N6", QStringLiteral("导出此站点历史(CSV)..."));

    pm3 = new QMenu(this);
    pm3->setObjectName(QStringLiteral("pm3"));
    N16 = item(pm3, "N16", QStringLiteral("保存当前曲线图(JPG)"));
    separator(pm3, "N17");
    for (int s = 0; s < sourcetable::SourceCount; ++s) {
        const sourcetable::Source& source = sourcetable::sources[size_t(s)];
        QAction* a = item(pm3, source.curveItem, QString::fromUtf16(source.curveCaption));
        a->setCheckable(true);
        // Each curve action carries its source's curveTag as data, and N10Click is given the
        // action itself.
        a->setData(source.curveTag);
        curveItems[size_t(s)] = a;
    }
}

void TForm1::connectHandlers() {
    auto on = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        // The handler pointer is captured by value in the connection; the inner lambda captures by
        // reference only for its own call, which ends before the outer lambda returns.
        connect(sender, signal, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    on(quanxuan, &QCheckBox::clicked, &TForm1::quanxuanClick);
    on(SpeedButton1, &QToolButton::clicked, &TForm1::SpeedButton1Click);
    on(SpeedButton2, &QToolButton::clicked, &TForm1::SpeedButton2Click);
    on(SpeedButton3, &QToolButton::clicked, &TForm1::SpeedButton3Click);
    on(SpeedButton4, &QToolButton::clicked, &TForm1::SpeedButton4Click);
    on(timer, &QTimer::timeout, &TForm1::TimerTimer);
    on(baocun, &QTimer::timeout, &TForm1::baocunTimer);
    on(show_update, &QTimer::timeout, &TForm1::show_updateTimer);

    on(lv, &ReportListView::mouseMoved, &TForm1::lvMouseMove);
    on(lv2, &ReportListView::mouseMoved, &TForm1::lv2MouseMove);
    on(Chart1, &ChartWidget::mouseMoved, &TForm1::Chart1MouseMove);
    on(lv, &ReportListView::clickedAnywhere, &TForm1::lvClick);
    on(lv, &ReportListView::doubleClickedAnywhere, &TForm1::lvDblClick);
    // keyDown carries a key and modifiers, so it gets its own lambda instead of going through on.
    connect(lv, &ReportListView::keyDown, this,
            [this](int key, Qt::KeyboardModifiers mods) { guarded([&] { lvKeyDown(key, mods); }); });

    on(N2, &QAction::triggered, &TForm1::N2Click);
    for (int s = 0; s < sourcetable::SourceCount; ++s)
        if (QAction* page = sourcePageItems[size_t(s)])
            connect(page, &QAction::triggered, this, [this, s] { guarded([&] { sourcePageClick(s); }); });
    on(N18, &QAction::triggered, &TForm1::N18Click);
    // The add-site menu item shares its handler with SpeedButton4.
    on(N19, &QAction::triggered, &TForm1::SpeedButton4Click);
    on(N1, &QAction::triggered, &TForm1::N1Click);
    on(N16, &QAction::triggered, &TForm1::N16Click);
    on(N21, &QAction::triggered, &TForm1::N21Click);
    on(N22, &QAction::triggered, &TForm1::N22Click);
    on(N24, &QAction::triggered, &TForm1::N24Click);
    on(N26, &QAction::triggered, &TForm1::N26Click);
    on(N28, &QAction::triggered, &TForm1::N28Click);
    on(dingshi, &QTimer::timeout, &TForm1::dingshiTimer);
    on(N6, &QAction::triggered, &TForm1::N6Click);
    for (QAction* curve : curveItems)
        connect(curve, &QAction::triggered, this, [this, curve] { guarded([&] { N10Click(curve); }); });

    // Context menus: each "Popup" handler runs before its menu shows.
    connect(lv, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        guarded([&] { pm1Popup(); });
        // pos is in viewport coordinates, so it is mapped from the viewport rather than from lv.
        pm1->popup(lv->viewport()->mapToGlobal(pos));
    });
    connect(lv2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pm2->popup(lv2->viewport()->mapToGlobal(pos)); });
    connect(Chart1, &ChartWidget::menuRequested, this, [this](const QPoint& globalPos) {
        guarded([&] { pm3Popup(); });
        // The chart's signal already gives a global position, so no mapping is needed.
        pm3->popup(globalPos);
    });
}

void TForm1::setStatusText(const QString& text) {
    sbPanel1->setText(text);
}

QString TForm1::statusText() const {
    return sbPanel1->text();
}

void TForm1::showErrorBox(const QString& message) {
    platform_.messageBox(this, message, AppTitle, Platform::Icon::Error, Platform::Buttons::Ok);
}

QString TForm1::nowText() const {
    return datetext::fromDateTime(platform_.now());
}

void TForm1::FormCreate() {
    // 1. Version and the selected curve.
    app_version = QStringLiteral(QUORVANE_VERSION);
    // Tag 1 is the initial curve; its caption is taken from the source that sourceOfCurveTag maps
    // the tag to.
    curve_tag = 1;
    curve_name = QString::fromUtf16(
        sourcetable::sources[size_t(sourcetable::sourceOfCurveTag(curve_tag))].curveCaption);
    // 2. Neither table takes part in drag and drop (set where they are built).
    // 3, 4. The history database and its schema updates.
    openHistoryDatabase();
    // 5. The site list.
    xml = std::make_unique<SiteConfig>(config_path);
    xml->load();
    // The skipped site names are listed one per line in a single warning with their count, and
    // loading goes on with the rest.
    if (const QStringList& skipped = xml->skippedSites(); !skipped.isEmpty())
        platform_.messageBox(
            this,
            QStringLiteral("站点配置文件 %1 中有 %2 个站点名含有 XML 不允许的字符，已跳过：\n%3")
                .arg(config_path)
                .arg(skipped.size())
                .arg(skipped.join(u'\n')),
            AppTitle, Platform::Icon::Warning, Platform::Buttons::Ok);
    // 6. One row per site, filled with its latest saved values. A failure
    // stops here; the sites not reached are kept for later rewrites.
    const auto& entries = xml->entries();
    // Reserves room for the existing rows plus one per entry before any are appended.
    sites->reserveRows(sites->count() + qsizetype(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        try {
            if (!entries[i])
                throw QuorvaneError(QStringLiteral("config.xml 的第 %1 个节点没有 site 属性").arg(i + 1));
            // The first column is the entry's 1-based position in config.xml.
            const int row = sites->appendRow(QString::number(i + 1), *entries[i], QString(), {});
            loadLatestValues(row, *entries[i]);
        } catch (...) {
            // A present entry at i counts as reached, so unloaded_sites collects only the entries
            // after it; for a null entry the scan starts at i and skips it. E.g. a failure at
            // index 4 keeps indexes 5 onward, minus any null ones.
            const size_t firstUnloaded = entries[i] ? i + 1 : i;
            for (size_t k = firstUnloaded; k < entries.size(); ++k)
                if (entries[k])
                    unloaded_sites << *entries[k];
            // Rethrows to the caller, so the update check and the dingshi timer below are not
            // started.
            throw;
        }
    }
    // 7. The update check, in the background.
    startUpdateCheck();
    // 8. The daily run, checked while the window is open.
    dingshi->start();
}

void TForm1::FormClose() {
    // Stops the run exactly as the stop button does; nothing is asked or saved.
    SpeedButton2Click();
}

void TForm1::closeEvent(QCloseEvent* event) {
    guarded([this] { FormClose(); });
    keepSettings();
    // Closed here rather than when the window is destroyed, so that data.mdb
    // is one whole file again (its write-ahead log folded in) by the time the
    // window has gone, whatever ends the process afterwards.
    if (adoc)
        adoc->close();
    // The close is accepted without asking, whatever state the run was in.
    event->accept();
}

void TForm1::lvMouseMove() {
    setStatusText(QStringLiteral("双击直接打开域名快照。右键单击添加、删除网站、浏览网站、域名同ip站点、网页"
                                 "的历史快照、搜索引擎详细收录"));
}

void TForm1::lv2MouseMove() {
    setStatusText(QStringLiteral("右键选择你需要删除的历史记录！"));
}

void TForm1::Chart1MouseMove() {
    setStatusText(QStringLiteral("右键保存当前曲线图(JPG格式)、切换不同搜索引擎的收录曲线图"));
}
