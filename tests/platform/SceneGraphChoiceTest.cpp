#include "platform/SceneGraphChoice.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using scenegraphchoice::SceneGraph;

struct Display
{
    const char *name;
    const char *renderer;
    bool environmentChooses;
    std::optional<SceneGraph> expected;
};

void PrintTo(const Display &d, std::ostream *os)
{
    *os << d.name;
}

const Display kDisplays[] = {
    // Mesa's software rasterisers, as their GL_RENDERER reads.
    {"Llvmpipe", "llvmpipe (LLVM 15.0.6, 256 bits)", false, SceneGraph::software},
    {"Softpipe", "softpipe", false, SceneGraph::software},
    {"ClassicSwrast", "Software Rasterizer", false, SceneGraph::software},
    {"SwrastByName", "Mesa swrast", false, SceneGraph::software},
    {"ZinkOnLavapipe", "zink (lavapipe)", false, SceneGraph::software},
    {"ZinkOnLlvmpipe", "zink (llvmpipe (LLVM 15.0.6, 256 bits))", false, SceneGraph::software},
    // GPUs keep OpenGL, one whose string names the LLVM shader compiler included.
    {"IntelGpu", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, SceneGraph::openGL},
    {"RadeonGpu", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false, SceneGraph::openGL},
    {"NvidiaGpu", "NVIDIA GeForce RTX 3060/PCIe/SSE2", false, SceneGraph::openGL},
    {"VirtualMachineWithTheHostsGpu", "virgl (AMD Radeon RX 6600)", false, SceneGraph::openGL},
    {"VmwareSvga", "SVGA3D; build: RELEASE;  LLVM;", false, SceneGraph::openGL},
    // OpenGL that could not be asked: as before, OpenGL.
    {"UnknownRenderer", "", false, SceneGraph::openGL},
    // The user's choice in the environment is Qt Quick's to follow, whatever the renderer.
    {"UserChoiceOnSoftware", "llvmpipe (LLVM 15.0.6, 256 bits)", true, std::nullopt},
    {"UserChoiceOnGpu", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true, std::nullopt},
};

class SceneGraphForDisplay : public ::testing::TestWithParam<Display>
{
};

TEST_P(SceneGraphForDisplay, SoftwareOnlyWhereOpenGLIsASoftwareRasterizer)
{
    const Display &d = GetParam();
    EXPECT_EQ(scenegraphchoice::choose(d.renderer, d.environmentChooses), d.expected);
}

INSTANTIATE_TEST_SUITE_P(Displays, SceneGraphForDisplay, ::testing::ValuesIn(kDisplays),
                         [](const auto &info) { return std::string(info.param.name); });

// An X server renders in software for certain only where it offers GLX without direct rendering
// and without a vendor's own GLX; anything else is left to the context's renderer.
TEST(SceneGraphChoice, AnXServerRendersInSoftwareOnlyWithGlxAndNoDirectRendering)
{
    struct Server
    {
        const char *name;
        QList<QByteArray> extensions;
        bool software;
    };
    const Server servers[] = {
        {"VirtualServer", {"BIG-REQUESTS", "GLX", "RANDR"}, true},
        {"Dri3", {"GLX", "DRI3", "Present"}, false},
        {"Dri2Only", {"GLX", "DRI2"}, false},
        {"VendorsGlx", {"GLX", "NV-GLX"}, false},
        {"NoGlx", {"RANDR", "XInputExtension"}, false},
        {"Nothing", {}, false},
    };
    for (const Server &server : servers)
        EXPECT_EQ(scenegraphchoice::rendersInSoftware(server.extensions), server.software) << server.name;
}
} // namespace
