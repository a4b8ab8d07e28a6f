#pragma once

#include "common/ui/platform.h"
#include "common/workerchannel.h"
#include "query/proxy.h"
#include "query/runprogress.h"
#include "query/scheduler.h"
#include "shell/browseraddresses.h"
#include "shell/settings.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <exception>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QTimer;
class QToolButton;

class ChartWidget;
class HistoryStore;
class SiteConfig;
class ReportListView;
class ReportTableModel;
class TForm2;

// The application title: the taskbar text and the error box's caption.
inline const QString AppTitle = QStringLiteral("TarnSEOQuorvane");

// The main window. It owns the widgets, timers and fields of the tool, all
// private, and keeps each handler as a thin slot that applies what the
// window-free units of each folder answer (the scheduler, saving a run,
// filling the curve). Its handlers are grouped by subsystem in the
// tform1_*.cpp files next to this one.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Platform& platform, QWidget* parent = nullptr);
    ~TForm1() override;

    Platform& platform() const { return platform_; }
    QString applicationDirectory() const { return platform_.applicationDirectory(); }

    // Status bar panel 1, the message panel.
    void setStatusText(const QString& text);
    QString statusText() const;

    // Shows a failure in the error box (message, application title, error
    // icon, OK); the application goes on.
    void showErrorBox(const QString& message);

    // Runs a handler; a failure that leaves it ends in the error box.
    template <class F> void guarded(F&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            showErrorBox(QString::fromUtf8(e.what()));
        }
    }

    // The current local date and time as a date cell text.
    QString nowText() const;

    // ---- handlers ----
    // shell
    void FormCreate();
    void FormClose();
    void lvMouseMove();
    void lv2MouseMove();
    void Chart1MouseMove();

    // sites: config.xml
    void AddSiteToConfig();
    void RewriteConfig();
    // sites: editing
    void SpeedButton4Click();
    void N18Click();
    // shell: browser shortcuts
    void pm1Popup();
    void N2Click();
    void N4Click();
    void Google1Click();
    void N5Click();
    void N7Click();
    void lvDblClick();
    // shell: update check
    void startUpdateCheck();
    void show_updateTimer();

    // query engine
    void quanxuanClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void TimerTimer();
    // Completion of a worker's step, on the UI thread; run is the run it was started in.
    void queryStepDone(int run, int row, int step);
    // Drops every request in flight for good: their results are never applied.
    void abandonQueries();

    // history
    void SpeedButton3Click();
    void baocunTimer();
    void lvClick();
    void lvKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void N1Click();

    // chart
    void pm3Popup();
    void N10Click(QAction* sender);
    void N16Click();

    // site list import and history export (CSV)
    void N21Click();
    void N22Click();
    void N6Click();
    // 网络设置...: the proxy every request goes through
    void N24Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Tests look inside through this one class.
    friend class FormInside;

    // The store, opened on first use: a data.mdb that could not be opened at
    // start is tried again, so its failure reaches whoever needs the data.
    HistoryStore& historyStore();
    void openHistoryDatabase(); // start-up steps 3 and 4
    // Before the store opens at start: offers to carry an Access data.mdb over.
    void convertJetDataMdb();
    void loadLatestValues(int row, const QString& domain); // start-up step 6, the value cells
    // Redraws the chart with history_site's curve of curve_tag.
    void DrawHistoryCurve();
    // Opens a browser shortcut for the selected site row; silent when none is.
    void openShortcut(browseraddresses::Shortcut shortcut);

    void buildWidgets();
    void buildMenus();
    void connectHandlers();
    // Per-subsystem set-up, run once by the constructor after the widgets exist.
    void setUpQuery();
    void setUpHistory();
    void setUpChart();
    void setUpSiteEditing();
    // The source check box of a step 2..7.
    QCheckBox* sourceBox(int step) const;
    // The end of a run: the timer stops, the status says so, a save is asked for.
    void endRun();
    // The save dialog for a file of one kind: starts at lastName, adds the
    // suffix when the chosen name has none and keeps that name in lastName.
    // Nothing when the user cancels.
    // The first time in a session it starts in the folder kept under
    // folderKey with the suggested name; the chosen folder is kept there.
    std::optional<QString> askSavePath(QString& lastName, Settings::Key folderKey, const QString& suggested,
                                       const QString& filterTitle, const QString& suffix);
    // settings.ini: applied once the widgets exist, taken back and written at close.
    void applySettings();
    void keepSettings();
    // Each source check box with its key.
    std::array<std::pair<Settings::Key, QCheckBox*>, 7> sourceBoxSettings() const;
    // Keeps a chosen file's folder as the next start folder of its dialog.
    void keepFolder(Settings::Key folderKey, const QString& chosenFile);
    // The proxy kept in settings.ini, and keeping one there.
    ProxySetting proxySetting() const;
    void keepProxySetting(const ProxySetting& proxy);
    // Writes the history of one site, or of all when site is null, to a CSV file.
    void exportHistoryCsv(const QString* site);
    // The run's progress in the status bar, right of the two panels.
    void showProgress();

    Platform& platform_;
    // In the application directory, fixed for the life of the window.
    const QString config_path;
    const QString data_path;

    // ---- widgets, named as the tool's developers know them ----
    QFrame* Panel1 = nullptr;
    QCheckBox* quanxuan = nullptr;
    QCheckBox* baidu = nullptr;
    QCheckBox* google = nullptr;
    QCheckBox* yahoo = nullptr;
    QCheckBox* sogou = nullptr;
    QCheckBox* pr = nullptr;
    QCheckBox* alexa = nullptr;
    QToolButton* SpeedButton1 = nullptr; // 开始统计
    QToolButton* SpeedButton2 = nullptr; // 停止统计
    QToolButton* SpeedButton3 = nullptr; // 保存结果
    QToolButton* SpeedButton4 = nullptr; // 添加站点

    QFrame* Panel2 = nullptr;
    ReportListView* lv = nullptr;
    ReportTableModel* sites = nullptr; // rows of lv

    QFrame* history_p = nullptr;
    ReportListView* lv2 = nullptr;
    ReportTableModel* history = nullptr; // lines of lv2

    QFrame* quxian_p = nullptr;
    ChartWidget* Chart1 = nullptr;

    QStatusBar* sb = nullptr;
    QLabel* sbPanel0 = nullptr;
    QLabel* sbPanel1 = nullptr;
    QProgressBar* sbProgress = nullptr; // shown during a run
    QLabel* sbProgressText = nullptr;   // sites done and the domain; the summary after a run

    QMenu* pm1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N4 = nullptr;
    QAction* Google1 = nullptr;
    QAction* N5 = nullptr;
    QAction* N7 = nullptr;
    QAction* N9 = nullptr;
    QAction* N18 = nullptr;
    QAction* N19 = nullptr;
    QAction* N20 = nullptr; // separator before the list transfers
    QAction* N21 = nullptr; // 导入站点列表...
    QAction* N22 = nullptr; // 导出全部历史(CSV)...
    QAction* N23 = nullptr; // separator before the network settings
    QAction* N24 = nullptr; // 网络设置...

    QMenu* pm2 = nullptr;
    QAction* N1 = nullptr;
    QAction* N3 = nullptr; // separator
    QAction* N6 = nullptr; // 导出此站点历史(CSV)...

    QMenu* pm3 = nullptr;
    QAction* N16 = nullptr;
    QAction* N17 = nullptr;
    QAction* N10 = nullptr;
    QAction* N11 = nullptr;
    QAction* N12 = nullptr;
    QAction* N13 = nullptr;
    QAction* N14 = nullptr;
    QAction* N15 = nullptr;

    QTimer* timer = nullptr;       // scheduler tick, 200 ms
    QTimer* baocun = nullptr;      // save request, 50 ms
    QTimer* show_update = nullptr; // update reply, 1000 ms

    QList<QIcon> ImageList1; // globe, play, check, exclamation
    QList<QIcon> ImageList2; // the same pictures for lv2

    TForm2* Form2 = nullptr; // the add-site dialog, created hidden by setUpSiteEditing

    // ---- components without a face ----
    std::unique_ptr<SiteConfig> xml;    // config.xml
    std::unique_ptr<HistoryStore> adoc; // data.mdb: the connection and every statement
    QString sd;                         // the save dialog's file name, kept between exports
    QString csv_sd;                     // the same for the CSV exports
    Settings settings;                  // settings.ini in the data folder

    // ---- state fields ----
    QString app_version;
    QString update_reply;
    int curve_tag = 0;
    QString curve_name;
    QString history_site;
    QueryScheduler scheduler; // cur_site, site_total, engine_step, the busy flags, the run
    RunProgress progress;     // what the status bar shows of the run
    bool skip_source = false;
    QString query_url;
    QString url_head;
    QString mark_begin;
    QString mark_end;

    // Sites of config.xml that a start-up stopped part-way never put into the
    // table; a rewrite keeps them after the table's rows.
    QStringList unloaded_sites;

    WorkerLink worker_link; // workers -> UI thread; closed when the window goes
};
