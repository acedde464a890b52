#pragma once

#include "live/TurnProgress.h"
#include "session/HeadlessCapture.h"

#include <QImage>

// The session model as the headless export reads it beyond the window's face: the frames it took,
// the turn it follows, the pictures it captured for the frames, and whether its credentials came
// from the parent process. HubModel is one; the setters, which announce, are the model's
// (HubModel.h), and so are the export's operations on it (`receiveFrame`, `frameBatches`,
// `headlessTransportDiagnostic`, `ledgerCaptureEvidence`).
class HubModelExportFace
{
public:
    qint64 headlessFrameCount() const { return m_headless.frameCount; }
    const TurnProgress &headlessTurnProgress() const { return m_headless.turnProgress; }
    const QImage &renderedActivity() const { return m_headless.renderedActivity; }
    const QImage &capturedPDF() const { return m_headless.capturedPDF; }
    const QImage &capturedBrowser() const { return m_headless.capturedBrowser; }
    bool hasRenderedActivity() const { return !m_headless.renderedActivity.isNull(); }
    bool hasCapturedPDF() const { return !m_headless.capturedPDF.isNull(); }
    bool hasCapturedBrowser() const { return !m_headless.capturedBrowser.isNull(); }

    // Capture mode: the credentials came from the parent process and are never renewed or repaired,
    // and the recent-project history is left alone. Set by the headless profile.
    bool captureCredentialsOnly() const { return m_headless.credentialsOnly; }
    void setCaptureCredentialsOnly(bool captureOnly) { m_headless.credentialsOnly = captureOnly; }

protected:
    // Only as the model: never destroyed through this face.
    ~HubModelExportFace() = default;

    HeadlessCapture m_headless;
};
