// What a tooltip costs before it is shown: the cut of its text and the layout of what is left, as
// the window's tooltip lays it out (400 points wide, wrapped, eight lines). A sentence is the
// baseline; a megabyte of text, one word or many, must cost the same, since only its start is read.
// Beside them, laying out a whole 64 KiB word, which is what a tooltip without the cut would do.

#include "BenchMain.h"
#include "ui/shared/DisplayText.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>
#include <QTextOption>

#include <benchmark/benchmark.h>

namespace
{
QFont toolTipFont()
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(11);
    return font;
}

// Lays `text` out as the tooltip does and returns the number of lines made.
int layOut(const QString &text)
{
    QTextLayout layout(text, toolTipFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid() && lines < displaytext::kExcerptLines;
         line = layout.createLine()) {
        line.setLineWidth(400);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

QString textOf(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("The build passes on every target after the change.");
    case 1:
        return QString(1 << 20, u'f');
    default:
        return QStringLiteral("word ").repeated((1 << 20) / 5);
    }
}

void ToolTip(benchmark::State &state)
{
    const QString text = textOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(layOut(displaytext::excerpt(text)));
    state.SetLabel(state.range(0) == 0 ? "sentence" : state.range(0) == 1 ? "1 MiB word" : "1 MiB of words");
}
BENCHMARK(ToolTip)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void WholeWordLaidOut(benchmark::State &state)
{
    const QString text(state.range(0), u'f');
    for (auto _ : state)
        benchmark::DoNotOptimize(layOut(text));
}
BENCHMARK(WholeWordLaidOut)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    return benchmain::run(argc, argv);
}
