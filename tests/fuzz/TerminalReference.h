#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <vterm.h>

// A terminal of libvterm alone, as the transcript's screen is compared with: the rows it scrolled off,
// then those of its screen, each as text without trailing blanks.
class TerminalReference
{
public:
    TerminalReference(int columns, int rows);
    ~TerminalReference();
    TerminalReference(const TerminalReference &) = delete;
    TerminalReference &operator=(const TerminalReference &) = delete;

    // libvterm takes a character cut between two writes for an invalid one: a cut character waits
    // for its end, as the transcript's channels hold theirs back.
    void write(QByteArrayView bytes);

    // Scrolled off and on the screen, without the blank rows at the end.
    QStringList rows() const;
    // The rows scrolled off so far, and those of the screen now (blank ones too).
    const QStringList &scrolledOff() const { return m_scrolledOff; }
    QStringList screenRows() const;

    // One row of cells as text: a cell's code points (its character and marks), an erased cell as a
    // space, nothing for the right half of a wide character; no trailing blanks.
    static QString rowText(int columns, const VTermScreenCell *cells);

private:
    static int pushRow(int columns, const VTermScreenCell *cells, void *rows);

    int m_columns;
    int m_rows;
    VTerm *m_terminal = nullptr;
    VTermScreen *m_screen = nullptr;
    VTermScreenCallbacks m_callbacks{};
    QStringList m_scrolledOff;
    QByteArray m_cut;
};
