/*
 * Draws the activity lanes shader off screen with OpenGL into an RGBA8 texture of its own, either
 * once to export an image or many times to measure throughput. LanesPass owns every GL object: its
 * constructor compiles and links the program, and after that allocate, then draw, then readBack
 * must run while the same context is current. Render opens or takes a context, draws one frame and
 * reads it back top row first. Benchmark draws a fixed number of frames one after another, each
 * waited for by a fence, and combines wall time with GPU timestamp pairs. A Sentences table picks
 * the error messages for each caller.
 */
#include "headless/ActivityMetal.h"

#include "core/HubError.h"
#include "headless/GlFunctions.h"
#include "headless/GpuContext.h"
#include "ui/working/LanesFrame.h"

#include <QFile>

#include <algorithm>
#include <chrono>

namespace
{
// Far beyond any frame of this size; a GPU that takes longer is treated as one that never finished.
constexpr GLuint64 kFrameWaitNanoseconds = 10'000'000'000;

// The failure messages of one use of the pass, so the shared drawing code reports in the caller's
// terms.
struct Sentences
{
    const char *noDevice;
    const char *allocate;
    const char *encode;
    const char *incomplete;
};
constexpr Sentences kRender{"A real OpenGL device is required for frame export.",
                            "Cannot allocate offscreen OpenGL texture.", "Cannot encode OpenGL frame.",
                            "OpenGL render did not complete."};
constexpr Sentences kBenchmark{"OpenGL unavailable for throughput benchmark.", "Cannot allocate benchmark texture.",
                               "Cannot encode throughput benchmark.", "GPU benchmark command failed."};

[[noreturn]] void fail(const char *sentence)
{
    throw HubError(QString::fromUtf8(sentence));
}

// The code is printed in hex, zero-padded to at least four digits: 0x502 becomes "0x0502".
[[noreturn]] void failWithDriverError(GLenum error)
{
    throw HubError(QStringLiteral("OpenGL reported error 0x%1 while drawing the activity lanes.")
                       .arg(uint(error), 4, 16, QLatin1Char('0')));
}

// Collapses line breaks and runs of spaces, uses "no log" when nothing is left, and ensures one
// final full stop. A log "ERROR: x\n" ends the sentence as "ERROR: x.".
[[noreturn]] void failToBuild(const QByteArray &log)
{
    QString detail = QString::fromUtf8(log).simplified();
    if (detail.isEmpty())
        detail = QStringLiteral("no log");
    if (!detail.endsWith(u'.'))
        detail += u'.';
    throw HubError(QStringLiteral("OpenGL could not build the activity lanes shader: ") + detail);
}

// Shaders come from the Qt resource prefix ":/headless/". A missing resource is reported as a
// shader build failure.
QByteArray shaderSource(const QString &name)
{
    QFile file(QStringLiteral(":/headless/") + name);
    if (!file.open(QIODevice::ReadOnly))
        failToBuild("the shader source " + name.toUtf8() + " is not in the program");
    return file.readAll();
}

// The lanes shader on the current context, drawing into an RGBA8 texture of its own. Everything it
// creates it deletes, while the context is still current.
class LanesPass
{
public:
    // Picks GLSL "330" for desktop OpenGL and "300es" for any other API. A constructor that throws
    // never runs the destructor, so the catch releases whatever build had already created.
    LanesPass(const GpuContext &context, const Sentences &sentences) : m_gl(context.gl()), m_sentences(sentences)
    {
        try {
            build(context.api() == GpuContext::Api::OpenGL ? QStringLiteral("330") : QStringLiteral("300es"));
        } catch (...) {
            release();
            throw;
        }
    }

    ~LanesPass() { release(); }

    LanesPass(const LanesPass &) = delete;
    LanesPass &operator=(const LanesPass &) = delete;

    // A size outside 1 to GL_MAX_TEXTURE_SIZE fails before any object is made. With a limit of
    // 16384, a width of 0 or of 20000 is refused.
    void allocate(int width, int height)
    {
        GLint largest = 0;
        m_gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        if (width <= 0 || height <= 0 || width > largest || height > largest)
            fail(m_sentences.allocate);
        // Stale errors are drained first, so the check after the framebuffer attach sees only
        // errors of these calls.
        clearErrors();
        m_gl.glGenTextures(1, &m_texture);
        m_gl.glBindTexture(GL_TEXTURE_2D, m_texture);
        m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Storage only, with no initial pixels; draw clears the texture before drawing.
        m_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        m_gl.glGenFramebuffers(1, &m_framebuffer);
        m_gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        m_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        if (m_gl.glGetError() != GL_NO_ERROR)
            fail(m_sentences.allocate);
        m_width = width;
        m_height = height;
    }

    // Clears the texture, draws one frame and waits until the GPU has completed it. Returns the
    // GPU time of the frame in milliseconds when the driver reports a usable one.
    std::optional<double> draw(const LanesFrame &frame)
    {
        // The framebuffer is bound again for each frame, and completeness is checked before
        // anything is drawn into it.
        m_gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        if (m_gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            fail(m_sentences.encode);
        m_gl.glViewport(0, 0, m_width, m_height);
        m_gl.glDisable(GL_BLEND);
        m_gl.glDisable(GL_DITHER);
        m_gl.glUseProgram(m_program);
        m_gl.glBindVertexArray(m_vertexArray);
        m_gl.glUniform1f(m_time, frame.time);
        // Only the lane bits reach the shader.
        m_gl.glUniform1i(m_activeMask, frame.activeMask & LanesFrame::kLaneBits);
        m_gl.glUniform1f(m_velocity, frame.velocity);
        m_gl.glUniform1f(m_opacity, 1.0f);
        // Timestamps are taken only when the driver provides glQueryCounter; they bracket the
        // clear and the draw.
        const bool timed = m_gl.glQueryCounter != nullptr;
        if (timed)
            m_gl.glQueryCounter(m_queries[0], GL_TIMESTAMP);
        m_gl.glClearColor(0, 0, 0, 0);
        m_gl.glClear(GL_COLOR_BUFFER_BIT);
        m_gl.glDrawArrays(GL_TRIANGLES, 0, 3);
        if (timed)
            m_gl.glQueryCounter(m_queries[1], GL_TIMESTAMP);
        // The fence and the flushing client wait block until the GPU has finished this frame or
        // kFrameWaitNanoseconds have passed. Frames are therefore strictly sequential.
        GLsync fence = m_gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        if (!fence)
            fail(m_sentences.encode);
        const GLenum waited = m_gl.glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFrameWaitNanoseconds);
        // The fence is deleted before any check can throw, so it is never left behind.
        m_gl.glDeleteSync(fence);
        if (const GLenum error = m_gl.glGetError(); error != GL_NO_ERROR)
            failWithDriverError(error);
        // A timeout or a failed wait counts as a frame that never completed.
        if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED)
            fail(m_sentences.incomplete);
        if (!timed)
            return std::nullopt;
        GLuint64 start = 0;
        GLuint64 end = 0;
        // The fence has already signalled, so GL_QUERY_RESULT does not wait long here.
        m_gl.glGetQueryObjectui64v(m_queries[0], GL_QUERY_RESULT, &start);
        m_gl.glGetQueryObjectui64v(m_queries[1], GL_QUERY_RESULT, &end);
        if (m_gl.timestampsCanBeDisjoint) {
            // A disjoint event (a clock change, a reset) makes the pair meaningless.
            GLint disjoint = 0;
            m_gl.glGetIntegerv(kGpuDisjoint, &disjoint);
            if (disjoint)
                return std::nullopt;
        }
        // A GL error or a pair that does not increase gives no timing rather than a negative or
        // zero duration.
        if (m_gl.glGetError() != GL_NO_ERROR || end <= start)
            return std::nullopt;
        // Nanoseconds to milliseconds: 2,500,000 ns gives 2.5 ms.
        return double(end - start) / 1e6;
    }

    // The texture's pixels, top row first (OpenGL keeps the bottom row first).
    QImage readBack()
    {
        // Matches GL_RGBA with unsigned bytes byte for byte. A null image means the allocation
        // itself failed.
        QImage image(m_width, m_height, QImage::Format_RGBA8888_Premultiplied);
        if (image.isNull())
            fail("Cannot read back OpenGL image.");
        m_gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        // Rows of RGBA8 pixels are width times 4 bytes, so an alignment of 4 never pads them and
        // each row fits its scanline.
        m_gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Image row y comes from GL row height-1-y. At a height of 128, image row 0 is GL row 127.
        for (int y = 0; y < m_height; ++y)
            m_gl.glReadPixels(0, m_height - 1 - y, m_width, 1, GL_RGBA, GL_UNSIGNED_BYTE, image.scanLine(y));
        if (m_gl.glGetError() != GL_NO_ERROR)
            fail("Cannot read back OpenGL image.");
        return image;
    }

private:
    void build(const QString &language)
    {
        m_program = m_gl.glCreateProgram();
        attach(GL_VERTEX_SHADER, shaderSource(QStringLiteral("fullscreen.%1.vert").arg(language)));
        attach(GL_FRAGMENT_SHADER, shaderSource(QStringLiteral("lanes.%1.frag").arg(language)));
        m_gl.glLinkProgram(m_program);
        GLint linked = GL_FALSE;
        m_gl.glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
        // A failed link throws with the program's info log.
        if (!linked)
            failToBuild(infoLog(m_gl.glGetProgramInfoLog, m_program));
        // The scene graph's names for the uniform block's members, flattened into plain uniforms.
        m_time = uniform("ubuf.time");
        m_activeMask = uniform("ubuf.activeMask");
        m_velocity = uniform("ubuf.velocity");
        m_opacity = uniform("ubuf.qt_Opacity");
        // Draw issues three vertices without vertex buffers; this empty vertex array is the one it
        // binds for them.
        m_gl.glGenVertexArrays(1, &m_vertexArray);
        // Queries exist only when timestamps can be taken; release tests the first name to decide
        // whether to delete them.
        if (m_gl.glQueryCounter)
            m_gl.glGenQueries(2, m_queries);
    }

    // Compiles `source` and attaches it; the shader then lives as long as the program.
    void attach(GLenum stage, const QByteArray &source)
    {
        const GLuint shader = m_gl.glCreateShader(stage);
        const char *text = source.constData();
        const GLint length = GLint(source.size());
        m_gl.glShaderSource(shader, 1, &text, &length);
        m_gl.glCompileShader(shader);
        m_gl.glAttachShader(m_program, shader);
        // Deleting after attach only marks the shader; it stays alive, and its compile status
        // stays readable, while the program holds it.
        m_gl.glDeleteShader(shader);
        GLint compiled = GL_FALSE;
        m_gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (!compiled)
            failToBuild(infoLog(m_gl.glGetShaderInfoLog, shader));
    }

    // The program log reader is passed through the same pointer type, since both readers share one
    // signature. The reported length is clamped to the 4096-byte buffer, and longer logs are cut.
    static QByteArray infoLog(PFNGLGETSHADERINFOLOGPROC read, GLuint object)
    {
        QByteArray log(4096, '\0');
        GLsizei length = 0;
        read(object, GLsizei(log.size()), &length, log.data());
        return log.left(std::clamp<qsizetype>(length, 0, log.size()));
    }

    // Deletes only what was created, since a name of 0 means never made. It is safe to run after a
    // build that failed part way.
    void release()
    {
        if (m_queries[0])
            m_gl.glDeleteQueries(2, m_queries);
        if (m_framebuffer)
            m_gl.glDeleteFramebuffers(1, &m_framebuffer);
        if (m_texture)
            m_gl.glDeleteTextures(1, &m_texture);
        if (m_vertexArray)
            m_gl.glDeleteVertexArrays(1, &m_vertexArray);
        if (m_program)
            m_gl.glDeleteProgram(m_program);
    }

    // A uniform the linker dropped or renamed has location -1, and that fails the build instead of
    // drawing with a missing input.
    GLint uniform(const char *name)
    {
        const GLint location = m_gl.glGetUniformLocation(m_program, name);
        if (location < 0)
            failToBuild(QByteArray("it has no uniform ") + name);
        return location;
    }

    // Reads at most 16 errors.
    void clearErrors()
    {
        // Bounded: a lost context may keep reporting.
        for (int i = 0; i < 16 && m_gl.glGetError() != GL_NO_ERROR; ++i) {
        }
    }

    // Borrowed: the context's functions and the caller's Sentences must outlive the pass; kRender
    // and kBenchmark are static.
    const GlFunctions &m_gl;
    const Sentences &m_sentences;
    // A GL name of 0 means not created; a location of -1 means not looked up.
    GLuint m_program = 0;
    GLuint m_vertexArray = 0;
    GLuint m_texture = 0;
    GLuint m_framebuffer = 0;
    GLuint m_queries[2] = {0, 0};
    GLint m_time = -1;
    GLint m_activeMask = -1;
    GLint m_velocity = -1;
    GLint m_opacity = -1;
    int m_width = 0;
    int m_height = 0;
};
} // namespace

// The negated test also refuses NaN. The rate is kBenchmarkFrames divided by the wall seconds. The
// median is the element at size/2 after sorting: [1, 2, 3, 9] gives 3, the upper middle value. An
// empty list leaves it unset.
ActivityMetal::Throughput ActivityMetal::Throughput::measured(double wallSeconds, std::vector<double> gpuMilliseconds)
{
    if (!(wallSeconds > 0))
        throw HubError(QStringLiteral("Invalid throughput clock interval."));
    Throughput result;
    result.wallSeconds = wallSeconds;
    result.completedFramesPerSecond = double(kBenchmarkFrames) / wallSeconds;
    if (!gpuMilliseconds.empty()) {
        std::sort(gpuMilliseconds.begin(), gpuMilliseconds.end());
        result.gpuMedianMilliseconds = gpuMilliseconds[gpuMilliseconds.size() / 2];
    }
    return result;
}

Json ActivityMetal::Throughput::manifest() const
{
    Json manifest = Json::object();
    manifest["kind"] = "offscreen-command-completion-throughput";
    manifest["frames"] = frames;
    manifest["textureWidth"] = kBenchmarkWidth;
    manifest["textureHeight"] = kBenchmarkHeight;
    manifest["wallSeconds"] = wallSeconds;
    manifest["completedFramesPerSecond"] = completedFramesPerSecond;
    // No usable GPU timing is written as JSON null.
    manifest["gpuMedianMilliseconds"] = gpuMedianMilliseconds ? Json(*gpuMedianMilliseconds) : Json(nullptr);
    // The off-screen benchmark has no display, so no display rate.
    manifest["liveDisplayFPS"] = nullptr;
    manifest["workload"] = "same production shader; five staves; velocity60; sequential GPU completion";
    return manifest;
}

// Opens a context of its own for the single render; none available gives the noDevice sentence.
ActivityMetal::Rendered ActivityMetal::render(int width, int height, int activeMask, float velocity)
{
    const auto context = GpuContext::open();
    if (!context)
        fail(kRender.noDevice);
    return render(*context, width, height, activeMask, velocity);
}

ActivityMetal::Rendered ActivityMetal::render(GpuContext &context, int width, int height, int activeMask,
                                              float velocity)
{
    // The pass is destroyed on return, after readBack, while the caller's context still exists.
    LanesPass pass(context, kRender);
    pass.allocate(width, height);
    // Drawn at animation time 0, so every render of the same arguments draws the same frame.
    pass.draw(LanesFrame{0.0f, activeMask & LanesFrame::kLaneBits, velocity});
    return {pass.readBack(), context.deviceName()};
}

ActivityMetal::Throughput ActivityMetal::benchmark()
{
    const auto context = GpuContext::open();
    if (!context)
        fail(kBenchmark.noDevice);
    return benchmark(*context);
}

// The wall clock spans every frame including its fence wait, so the rate counts completed frames.
// Frames with no usable GPU time still count toward it.
ActivityMetal::Throughput ActivityMetal::benchmark(GpuContext &context)
{
    LanesPass pass(context, kBenchmark);
    pass.allocate(kBenchmarkWidth, kBenchmarkHeight);
    std::vector<double> gpuMilliseconds;
    gpuMilliseconds.reserve(size_t(kBenchmarkFrames));
    const auto start = std::chrono::steady_clock::now();
    for (qint64 i = 0; i < kBenchmarkFrames; ++i) {
        // The first second of the animation at 120 frames per second; lanes 1 to 5 active.
        const LanesFrame frame{float(i) / 120.0f, 0x3E, 60.0f};
        // Only frames with a usable GPU time enter the median.
        if (const auto milliseconds = pass.draw(frame))
            gpuMilliseconds.push_back(*milliseconds);
    }
    const auto end = std::chrono::steady_clock::now();
    return Throughput::measured(std::chrono::duration<double>(end - start).count(), std::move(gpuMilliseconds));
}
