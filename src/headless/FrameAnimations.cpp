#include "headless/FrameAnimations.h"

namespace
{
// Longer than any transition of the window (its spring settles within two seconds); a handful of
// steps, since an animation evaluated past its end lands on its end value whatever the steps.
constexpr qint64 kRunMilliseconds = 60'000;
constexpr qint64 kStepMilliseconds = 250;
} // namespace

FrameAnimations::FrameAnimations()
{
    install();
}

FrameAnimations::~FrameAnimations()
{
    uninstall();
}

void FrameAnimations::runToTheirEnds()
{
    for (qint64 step = 0; step < kRunMilliseconds / kStepMilliseconds; ++step) {
        m_elapsed += kStepMilliseconds;
        advance();
    }
}
