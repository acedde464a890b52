#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The "WORKING MATERIAL" section's decisions: which panel the selected tab shows and what each
// panel's controls say and allow. Plain functions of the model's values, so they are tested as
// tables; QML reaches them through the `WorkingMaterial` singleton below and only lays out.

// The section around its panels: the tab strip, the document name line and the panel slot.
struct DocumentsPanel
{
    Q_GADGET
    QML_VALUE_TYPE(documentsPanel)
    Q_PROPERTY(QString panel MEMBER panel)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(bool nameLineShown MEMBER nameLineShown)
    Q_PROPERTY(QString fileName MEMBER fileName)
    Q_PROPERTY(bool openButtonShown MEMBER openButtonShown)

public:
    // "browser", "shell", "changes", "pdf" (the live PDF view), "capturedPDF" (the export's picture
    // of it), "text" or "empty".
    QString panel;
    QString icon; // the selected tab's symbol, shown by the empty state
    bool nameLineShown = false;
    QString fileName;             // the document's last path component
    bool openButtonShown = false; // the empty state's "Open a document"

    bool operator==(const DocumentsPanel &) const = default;
};

struct DocumentsInputs
{
    QString tab;
    QString document;
    QUrl documentURL; // empty when no document is open
    bool offscreenExport = false;
    bool hasCapturedPDF = false;
};
DocumentsPanel documentsPanel(const DocumentsInputs &in);

// The live browser tab's two controls and what its viewer shows.
struct LiveBrowserPanel
{
    Q_GADGET
    QML_VALUE_TYPE(liveBrowserPanel)
    Q_PROPERTY(QString openTitle MEMBER openTitle)
    Q_PROPERTY(bool openEnabled MEMBER openEnabled)
    Q_PROPERTY(QString controlTitle MEMBER controlTitle)
    Q_PROPERTY(bool controlEnabled MEMBER controlEnabled)
    Q_PROPERTY(QString viewer MEMBER viewer)
    Q_PROPERTY(QString viewerText MEMBER viewerText)

public:
    QString openTitle;
    bool openEnabled = false;
    QString controlTitle;
    bool controlEnabled = false;
    QString viewer; // "captured", "live" or "text"
    QString viewerText;

    bool operator==(const LiveBrowserPanel &) const = default;
};

struct LiveBrowserInputs
{
    bool controlsConnected = false;
    bool browserSessionPresent = false;
    bool browserAvailable = false;
    QString browserHolder;
    bool controlInFlight = false;
    bool running = false;
    bool offscreenExport = false;
    bool hasCapturedBrowser = false;
    // Why the window cannot show web pages; empty when it can.
    QString webPagesUnavailable;
};
LiveBrowserPanel liveBrowserPanel(const LiveBrowserInputs &in);
// The holder a press of the control button asks for, decided from the holder when the press runs.
QString nextBrowserHolder(const QString &holder);

// The build shell tab's controls.
struct BuildShellPanel
{
    Q_GADGET
    QML_VALUE_TYPE(buildShellPanel)
    Q_PROPERTY(QString openTitle MEMBER openTitle)
    Q_PROPERTY(bool openEnabled MEMBER openEnabled)
    Q_PROPERTY(bool closeShown MEMBER closeShown)
    Q_PROPERTY(bool sendEnabled MEMBER sendEnabled)

public:
    QString openTitle;
    bool openEnabled = false;
    bool closeShown = false;
    bool sendEnabled = false;

    bool operator==(const BuildShellPanel &) const = default;
};
BuildShellPanel buildShellPanel(bool controlsConnected, bool running, bool shellHeld, bool shellReady);

// The changes tab: its title, its notices and the selected file's detail.
struct ChangesPanel
{
    Q_GADGET
    QML_VALUE_TYPE(changesPanel)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(bool progressShown MEMBER progressShown)
    Q_PROPERTY(bool emptyListShown MEMBER emptyListShown)
    Q_PROPERTY(QString astHeading MEMBER astHeading)
    Q_PROPERTY(QString astScope MEMBER astScope)
    Q_PROPERTY(bool outlineShown MEMBER outlineShown)
    Q_PROPERTY(QVariantList outline MEMBER outline)
    Q_PROPERTY(QString astNote MEMBER astNote)
    Q_PROPERTY(QString diff MEMBER diff)
    Q_PROPERTY(QString diffCutNote MEMBER diffCutNote)
    Q_PROPERTY(QString diffPlaceholder MEMBER diffPlaceholder)

public:
    QString title;
    bool progressShown = false;
    bool emptyListShown = false;
    QString astHeading;    // empty: no syntax-tree heading
    QString astScope;      // empty: none
    bool outlineShown = false;
    // The outline's nodes ({label, children}), from the same result as the heading: the view never
    // reads a result the panel has not decided on yet.
    QVariantList outline;
    QString astNote;       // the note under the heading, or the fallback without one; empty: none
    QString diff;          // as much of the diff as is shown
    QString diffCutNote;   // says the diff was cut; empty when it is whole
    QString diffPlaceholder;

    bool operator==(const ChangesPanel &) const = default;
};

struct ChangesInputs
{
    bool loading = false;
    bool filesEmpty = true;
    QVariant selectedPath; // a string, or invalid when no file is selected
    QString diff;
    QVariant ast; // the model's syntax-tree result map, or invalid
};
// Longest diff shown, in UTF-16 code units: a multi-megabyte diff would hold the window for seconds
// in one text layout.
inline constexpr qsizetype kShownDiffLimit = 100'000;
// A diff is cut at a line end when one lies this close before the limit, else between characters:
// a diff of one long line still shows nearly the limit rather than its header alone.
inline constexpr qsizetype kDiffLineEndReach = 4096;
// How much of `diff` the changes tab shows: all of it within the limit, else a cut at a line end
// near the limit, else at the limit but never inside a surrogate pair.
qsizetype shownDiffLength(QStringView diff);
ChangesPanel changesPanel(const ChangesInputs &in);

// One input request: what shows and what an answer sends.
// The section's decisions for QML: `WorkingMaterial.documents(...)` and its siblings.
class WorkingMaterial : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)

public:
    using QObject::QObject;

    // "Research", "Changes", "Browser", "Build shell": each at once the label and the identity.
    static const QStringList &tabs();
    // The tab `step` places after `tab` (before it when negative), round the ends, as Ctrl+PageDown
    // and the arrow keys move; from a tab outside the list, the first (or the last).
    Q_INVOKABLE static QString neighbourTab(const QString &tab, int step);

    // `documentURL` is the model's value: a URL, or undefined when no document is open.
    Q_INVOKABLE static DocumentsPanel documents(const QString &tab, const QString &document, const QVariant &documentURL,
                                                bool offscreenExport, bool hasCapturedPDF);
    Q_INVOKABLE static LiveBrowserPanel liveBrowser(bool controlsConnected, bool browserSessionPresent,
                                                    bool browserAvailable, const QString &browserHolder,
                                                    bool controlInFlight, bool running, bool offscreenExport,
                                                    bool hasCapturedBrowser, const QString &webPagesUnavailable);
    Q_INVOKABLE static QString nextHolder(const QString &holder) { return nextBrowserHolder(holder); }
    // `shellID` is the documents' value: a string, or undefined when no shell is held.
    Q_INVOKABLE static BuildShellPanel buildShell(bool controlsConnected, bool running, const QVariant &shellID,
                                                  bool shellReady);
    Q_INVOKABLE static ChangesPanel changes(bool loading, int fileCount, const QVariant &selectedPath,
                                            const QString &diff, const QVariant &ast);
};
