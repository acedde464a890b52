#pragma once

#include <QAnimationDriver>

// The time of the export's animations. A headless frame shows its view as the window shows it, and
// the window shows a view whose transitions (a panel fading in, a section opening) ended long ago:
// on this clock time passes only when a frame is about to be drawn, and then far enough for every
// transition to reach its end. Installed for the thread's animations as long as it lives.
class FrameAnimations : public QAnimationDriver
{
public:
    FrameAnimations();
    ~FrameAnimations() override;
    FrameAnimations(const FrameAnimations &) = delete;
    FrameAnimations &operator=(const FrameAnimations &) = delete;

    qint64 elapsed() const override { return m_elapsed; }
    // Moves the running animations a minute on, in steps of a screen refresh's length or more, so
    // that each one of a limited length ends where it ends.
    void runToTheirEnds();

private:
    qint64 m_elapsed = 0;
};
