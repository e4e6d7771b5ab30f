// The plug-in's host adapter over the test host: the adapter contract, and
// the answers that come from the host's callbacks (names, colours, memory,
// the colour picker, display correction, progress and cancel), each made on
// the host's main thread also when asked from another thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDialog>
#include <gtest/gtest.h>

#include "AdapterRunFixture.h"
#include "VorlenBuildConstants.h"
#include "photoshop/HostBlockPool.h"
#include "support/HostAdapterContract.h"

bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

// The run's adapter behind the contract's interface; the run lives as long
// as the adapter handed to the test.
class ContractAdapter : public IHostAdapter
{
public:
    explicit ContractAdapter(PluginTestHost::Document const& document) : run(document) {}

    // The run owns the document's host and the adapter under test, so destroying this wrapper ends
    // both together.
    AdapterRun run;
    // The override methods below pass their arguments through this reference unchanged and return
    // what comes back. A contract test therefore measures the plug-in's adapter and not the
    // wrapper. A method added to the interface has to be forwarded here in the same way.
    IHostAdapter& a() { return run.Adapter(); }

    QString GetGeneralFilterDir() override { return a().GetGeneralFilterDir(); }
    QString GetSupportFilesDir() override { return a().GetSupportFilesDir(); }
    int32_t GetBytesPerChannel() override { return a().GetBytesPerChannel(); }
    IntRect GetDocumentArea() override { return a().GetDocumentArea(); }
    QString GetDocumentName() override { return a().GetDocumentName(); }
    IntRect GetLayerArea() override { return a().GetLayerArea(); }
    IntRect GetSelectionBoundingBox() override { return a().GetSelectionBoundingBox(); }
    bool MaskExists() override { return a().MaskExists(); }
    MVResult ReadMaskPixels(IntRect const& r, MVImageBuffer& b) override { return a().ReadMaskPixels(r, b); }
    MVResult ReadInputPixels(MVImageBuffer& b) override { return a().ReadInputPixels(b); }
    MVResult ReadScaledInputPixels(MVImageBuffer& b, Vector2<int> const& s, Interpolation i) override
    {
        return a().ReadScaledInputPixels(b, s, i);
    }
    MVResult ReadScaledInputPixels(Image<unsigned char>& im, Vector2<int> const& s, Interpolation i) override
    {
        return a().ReadScaledInputPixels(im, s, i);
    }
    MVResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>& m, Vector2<int> const& s) override
    {
        return a().ReadScaledMaskPixels(m, s);
    }
    MVResult WriteOutputPixels(MVImageBuffer const& b) override { return a().WriteOutputPixels(b); }
    bool CheckAbort() override { return a().CheckAbort(); }
    void UpdateProgress(double f) override { a().UpdateProgress(f); }
    PixelOrganization GetInputOrganization() override { return a().GetInputOrganization(); }
    WId GetHostWindowID() override { return a().GetHostWindowID(); }
    QWidget* GetHostWindow() override { return a().GetHostWindow(); }
    void ConvertColor(ColorSpace f, short const* in, ColorSpace t, short* out) override
    {
        a().ConvertColor(f, in, t, out);
    }
    int32_t PickColor(ColorSpace& s, short* c) override { return a().PickColor(s, c); }
    void GetForegroundColor(ColorSpace& s, short* c) override { a().GetForegroundColor(s, c); }
    void GetBackgroundColor(ColorSpace& s, short* c) override { a().GetBackgroundColor(s, c); }
    bool OutputOnNewLayerAvailable() override { return a().OutputOnNewLayerAvailable(); }
    void* AllocateMemoryBlock(unsigned int n) override { return a().AllocateMemoryBlock(n); }
    void FreeMemoryBlock(void* p) override { a().FreeMemoryBlock(p); }
    bool AutoSelecting() override { return a().AutoSelecting(); }
    bool ApplyingInNewLayer() override { return a().ApplyingInNewLayer(); }
    void ColorCorrect(Image<unsigned char>* im, unsigned char* out) override { a().ColorCorrect(im, out); }
    bool Scripted() override { return a().Scripted(); }
    bool MultipleFiles() override { return a().MultipleFiles(); }
    int32_t NumberOfFiles() override { return a().NumberOfFiles(); }
    int32_t GetCurrentFile() override { return a().GetCurrentFile(); }
    bool MoveToNextFile(bool load) override { return a().MoveToNextFile(load); }
    bool MoveToPreviousFile() override { return a().MoveToPreviousFile(); }
    void TakeSnapshot(FilterParametersMap const& p) override { a().TakeSnapshot(p); }
    bool isStandAlone() override { return a().isStandAlone(); }
    bool SelectionExists() override { return a().SelectionExists(); }
    QString GetHostBundleIdentifier() override { return a().GetHostBundleIdentifier(); }
    void SetFilterDialog(QObject const* d) override { a().SetFilterDialog(d); }
    void BuildImagePyramid() override { a().BuildImagePyramid(); }
    void DestroyImagePyramid() override { a().DestroyImagePyramid(); }
};

// Make turns the contract's image into a test host document and wraps the run over it. The other
// two methods go behind the adapter to the host, so that written pixels and the picker's answer
// are not checked through the code under test.
class PluginTarget : public HostAdapterContractTarget
{
public:
    QString Name() const override { return "Plugin"; }
    std::unique_ptr<IHostAdapter> Make(HostAdapterContractImage const& image) override
    {
        // Bytes become the document's depth in bits, so 1, 2 and 4 bytes give 8, 16 and 32. The
        // sampler captures the value by copy because ContractSample needs it to scale its result
        // to that depth.
        const int b = image.bytesPerChannel;
        PluginTestHost::Document d = PluginTestHost::MakeDocument(
            image.size.x, image.size.y, int16_t(8 * b), image.organization.colorChannels,
            image.organization.hasOpacity, [b](int x, int y, int c) { return ContractSample(x, y, c, b); });
        // The selection holds one byte per pixel, row by row, whatever the image's depth. It
        // starts at zero and is filled only inside maskArea, whose right and bottom edges are
        // exclusive. In an image 10 wide, pixel (3, 2) lies at index 23. An image without a mask
        // keeps the selection that MakeDocument gave it.
        if (image.withMask) {
            d.selection.assign(size_t(image.size.x) * size_t(image.size.y), 0);
            for (int y = image.maskArea.top; y < image.maskArea.bottom; ++y)
                for (int x = image.maskArea.left; x < image.maskArea.right; ++x)
                    d.selection[size_t(y) * size_t(image.size.x) + size_t(x)] =
                        uint8_t(ContractMaskSample(x, y, 1));
        }
        return std::make_unique<ContractAdapter>(d);
    }
    bool ReadOutput(IHostAdapter& adapter, int x, int y, int c, double& value) override
    {
        // The downcast relies on Make, which creates nothing but ContractAdapter. An adapter from
        // another target must not be passed in here. The sample comes straight from the host's
        // document, which shows what the host really received.
        value = static_cast<ContractAdapter&>(adapter).run.Host().OutputSample(x, y, c);
        return true;
    }
    bool ScriptPickColorCancel(IHostAdapter& adapter) override
    {
        // The error stays in the host's choice until it is set again, so later picks on this
        // adapter are cancelled as well.
        static_cast<ContractAdapter&>(adapter).run.Host().choice.error = userCanceledErr;
        return true;
    }
};

// Three colour planes without opacity, each sample different enough to tell columns, rows and
// planes apart. At the default size the largest value is 5 * 11 + 3 * 5 + 2 * 40 = 150, so the
// modulo acts only on larger documents.
PluginTestHost::Document SmallRgb(int width = 6, int height = 4, int16_t depth = 8)
{
    return PluginTestHost::MakeDocument(width, height, depth, 3, false,
                                        [](int x, int y, int p) { return (x * 11 + y * 5 + p * 40) % 200; });
}

} // namespace

// Each contract test runs against this one target object, which is shared between them.
// PluginTarget therefore keeps no state of its own, and everything a test changes lives in the
// adapter that Make returns.
INSTANTIATE_TEST_SUITE_P(Plugin, HostAdapterContract,
                         ::testing::Values(std::shared_ptr<HostAdapterContractTarget>(new PluginTarget)),
                         HostAdapterContractName);

// The global adapter pointer has to be set while a run is open and null as soon as it ends, since
// code reaching for pAdapter later would use a destroyed adapter.
TEST(PhotoshopHostAdapter, LiveForExactlyTheRun)
{
    {
        AdapterRun run(SmallRgb());
        EXPECT_EQ(pAdapter, static_cast<IHostAdapter*>(&run.Adapter()));
        EXPECT_FALSE(run.Adapter().isStandAlone());
        EXPECT_EQ(run.Adapter().GetHostWindow(), nullptr);
        EXPECT_EQ(run.Adapter().GetHostWindowID(), WId(0));
        EXPECT_FALSE(run.Adapter().MultipleFiles());
        EXPECT_EQ(run.Adapter().NumberOfFiles(), 1);
        EXPECT_FALSE(run.Adapter().Scripted());
        run.Adapter().SetScripted(true);
        EXPECT_TRUE(run.Adapter().Scripted());
        EXPECT_EQ(run.Adapter().GetHostBundleIdentifier(), QStringLiteral(VORLEN_PLUGIN_BUNDLE_IDENTIFIER));
        // Linked into this program, the adapter's code lies in its executable.
        EXPECT_EQ(run.Adapter().GetGeneralFilterDir(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
        // The support files: the common data folder's product folder, once it exists.
        EXPECT_TRUE(run.Adapter().GetSupportFilesDir().isEmpty());
        // The folder hangs below the directory named by this environment variable. The same
        // question was answered with an empty string just before, so the adapter has to look at
        // the disk again on each call and must not remember the first answer.
        const QString support = qEnvironmentVariable("VORLEN2_COMMON_DATA") + QStringLiteral("/Morvane/Vorlen 2");
        ASSERT_TRUE(QDir().mkpath(support));
        // A canonical path exists only for a directory that is there; Qt returns an empty string
        // otherwise. That is why the expected value is built after mkpath.
        EXPECT_EQ(run.Adapter().GetSupportFilesDir(), QDir(support).canonicalPath());
        // Removed again so that the next run of this test starts without the folder, as the empty
        // answer above requires.
        QDir(support).removeRecursively();
        // Ending the run explicitly separates End from the destructor: the pointer must be null
        // already here, and still be null once the run itself is gone.
        run.End();
        EXPECT_EQ(pAdapter, nullptr);
    }
    EXPECT_EQ(pAdapter, nullptr);
}

TEST(PhotoshopHostAdapter, DocumentNameFromTheHostsProperty)
{
    // The longest name kept is 255 UTF-16 units, not counting the terminator. The cases lie on
    // both sides of that limit and at the empty end.
    const QString name255(255, QChar(u'n'));
    struct Case
    {
        std::vector<ASUnicode> units; // with the terminator
        QString expected;
        const char* what;
    };
    // 300 units whose last is the terminator leave 299 letters, of which the first 255 are
    // expected back.
    std::vector<ASUnicode> longName(300, ASUnicode(u'L'));
    longName.back() = 0;
    // Copies exactly 255 units without the string's own terminator. The zero is then added by
    // hand, which makes 256 units in all.
    std::vector<ASUnicode> exact(name255.utf16(), name255.utf16() + 255);
    exact.push_back(0);
    const Case cases[] = {
        {{u'A', u'b', 0}, QStringLiteral("Ab"), "short name"},
        {exact, name255, "255 characters and the terminator"},
        {longName, QString(255, QChar(u'L')), "longer names are cut to the longest the host may send"},
        {{0}, QString(), "only the terminator"},
        {{}, QString(), "no units at all"},
    };
    for (Case const& c : cases) {
        auto host = std::make_unique<PluginTestHost>();
        host->SetDocument(SmallRgb());
        host->SetDocumentNameUnits(c.units);
        // The host moves into the run, so its document and name have to be set before this line,
        // and afterwards it is reached only through run.Host().
        AdapterRun run(std::move(host), false);
        EXPECT_EQ(run.Adapter().GetDocumentName(), c.expected) << c.what;
        // The run is ended before the handles are counted, so that a handle still in use during
        // the run is not taken for a leak. The host stays readable after End.
        run.End();
        EXPECT_EQ(run.Host().LeakedHandles(), 0) << c.what << ": the name's handle is disposed of";
    }
    auto host = std::make_unique<PluginTestHost>();
    host->SetDocument(SmallRgb());
    // A host that lacks the title property altogether must give an empty name, just like a host
    // that sends an empty one.
    host->ClearDocumentName();
    AdapterRun run(std::move(host), false);
    EXPECT_TRUE(run.Adapter().GetDocumentName().isEmpty()) << "no property";
}

// The host keeps 16 bits per component and the adapter answers with the upper 8, cut off and not
// rounded. 0x7FFF becomes 127, and 0x00FF becomes 0 although rounding to the nearest of 255 steps
// would give 1.
TEST(PhotoshopHostAdapter, ForegroundAndBackgroundAreTheHighBytes)
{
    AdapterRun run(SmallRgb());
    run.Host().Record().foreground = FilterColor16{0xFFFF, 0x8000, 0x00FF, 0};
    run.Host().Record().background = FilterColor16{0x0100, 0x7FFF, 0xFF00, 0};
    // Starts as a space the adapter must replace, so an answer that leaves the argument alone is
    // noticed.
    ColorSpace space = ColorSpace_Lab;
    // The fourth component is a marker. RGB fills three, and 77 has to survive both calls because
    // the caller's array may hold something else there.
    short c[4] = {-1, -1, -1, 77};
    run.Adapter().GetForegroundColor(space, c);
    EXPECT_EQ(space, ColorSpace_RGB);
    EXPECT_EQ(std::vector<short>(c, c + 4), (std::vector<short>{255, 128, 0, 77}));
    run.Adapter().GetBackgroundColor(space, c);
    EXPECT_EQ(std::vector<short>(c, c + 4), (std::vector<short>{1, 127, 255, 77}));
}

TEST(PhotoshopHostAdapter, MemoryBlocksAreHostBuffers)
{
    AdapterRun run(SmallRgb());
    PluginTestHost& host = run.Host();
    PhotoshopHostAdapter& adapter = run.Adapter();
    // Both counts are taken after the run has started, so buffers it allocated for itself do not
    // matter. Everything below is compared with these two numbers.
    const int calls = host.BufferAllocations();
    const int live = host.LiveBuffers();

    // Nothing asked of the host for nothing, nor for more than its 32-bit sizes.
    EXPECT_EQ(adapter.AllocateMemoryBlock(0), nullptr);
    // One above the largest int32_t is 2147483648, which would turn negative in the host's signed
    // size. The request has to be refused before the host is asked, which the unchanged allocation
    // count proves.
    EXPECT_EQ(adapter.AllocateMemoryBlock(unsigned(std::numeric_limits<int32_t>::max()) + 1u), nullptr);
    EXPECT_EQ(adapter.AllocateMemoryBlock(std::numeric_limits<unsigned>::max()), nullptr);
    EXPECT_EQ(host.BufferAllocations(), calls);
    adapter.FreeMemoryBlock(nullptr);
    // An address the adapter never handed out must be ignored. Passing it on would make the host
    // free memory it does not own.
    int stranger = 0;
    adapter.FreeMemoryBlock(&stranger);
    EXPECT_EQ(host.LiveBuffers(), live);

    // Allocated on a worker and freed here, and the reverse: one buffer each,
    // given back once.
    void* fromWorker = nullptr;
    // The worker has finished when this returns, so the pointer can be read on the next line. The
    // allocation itself still has to reach the host on its main thread, which the count of foreign
    // calls at the end confirms.
    RunOnWorker([&] { fromWorker = adapter.AllocateMemoryBlock(100); });
    ASSERT_NE(fromWorker, nullptr);
    std::memset(fromWorker, 7, 100);
    EXPECT_EQ(host.LiveBuffers(), live + 1);
    adapter.FreeMemoryBlock(fromWorker);
    // The second call with the same pointer must find nothing to free. If it reached the host, the
    // number of live buffers would drop below the starting value.
    adapter.FreeMemoryBlock(fromWorker);
    EXPECT_EQ(host.LiveBuffers(), live);
    void* here = adapter.AllocateMemoryBlock(64);
    ASSERT_NE(here, nullptr);
    RunOnWorker([&] { adapter.FreeMemoryBlock(here); });
    EXPECT_EQ(host.LiveBuffers(), live);

    // A refused allocation.
    host.FailBufferFromCall(1);
    EXPECT_EQ(adapter.AllocateMemoryBlock(64), nullptr);
    // Zero lifts the refusal again. The live count then shows that the failed request left no
    // half-made buffer behind.
    host.FailBufferFromCall(0);
    EXPECT_EQ(host.LiveBuffers(), live);
    EXPECT_EQ(host.ForeignThreadCalls(), 0);
}

// Small blocks asked for by a worker are cut from shared slabs, which saves a trip to the main
// thread for each one. The test counts host buffers to see that sharing happens and that every
// slab finds its way back.
TEST(PhotoshopHostAdapter, WorkersSmallBlocksShareHostBuffers)
{
    AdapterRun run(SmallRgb());
    PluginTestHost& host = run.Host();
    PhotoshopHostAdapter& adapter = run.Adapter();
    const int live = host.LiveBuffers();
    const int calls = host.BufferAllocations();

    // Forty blocks of 100 KB on a worker: one host buffer; a block above
    // the pool's largest piece is a buffer of its own.
    std::vector<void*> blocks;
    void* large = nullptr;
    RunOnWorker([&] {
        for (int i = 0; i < 40; ++i)
            blocks.push_back(adapter.AllocateMemoryBlock(100000));
        // One byte above the pool's limit is enough to bypass the pool, which gives the second
        // host buffer counted below.
        large = adapter.AllocateMemoryBlock(unsigned(HostBlockPool::kLargestPiece) + 1);
    });
    ASSERT_NE(large, nullptr);
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_NE(blocks[i], nullptr);
        // Each block is filled with its own index over its full length. The last bytes are read
        // only after all forty are written, so a later block reaching into an earlier one has
        // already overwritten the mark.
        std::memset(blocks[i], int(i), 100000);
    }
    // Forty times 100000 is 4000000 bytes and needs one slab. The large block adds one buffer,
    // hence two calls and two live buffers.
    EXPECT_EQ(host.BufferAllocations(), calls + 2);
    EXPECT_EQ(host.LiveBuffers(), live + 2);
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[99999], (unsigned char)i) << "blocks overlap";

    // Given back from a worker, the slab last: when the last piece is free
    // the slab goes back to the host.
    RunOnWorker([&] {
        for (void* b : blocks)
            adapter.FreeMemoryBlock(b);
        adapter.FreeMemoryBlock(large);
    });
    // Work that the worker handed to this thread may still wait in the event queue. Delivering it
    // first makes the counts below final.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(host.LiveBuffers(), live);
    EXPECT_EQ(adapter.blockPool.SlabCount(), 0u);
    EXPECT_EQ(host.ForeignThreadCalls(), 0);

    // A piece still held when the run ends stays a live host buffer, as a
    // leaked block would.
    void* kept = nullptr;
    RunOnWorker([&] { kept = adapter.AllocateMemoryBlock(64); });
    ASSERT_NE(kept, nullptr);
    // The pool is released here while one piece is still out. Its slab must not be given back
    // under the holder, so one host buffer stays live until the piece itself is freed, and that
    // later free still has to work.
    adapter.blockPool.Release();
    EXPECT_EQ(host.LiveBuffers(), live + 1);
    adapter.FreeMemoryBlock(kept);
    EXPECT_EQ(host.LiveBuffers(), live);
}

// Tests the pool alone, with counters in place of a host. It follows one pool from its first slab
// through splitting, joining and the spare slab until nothing is left, so each step depends on the
// pieces left by the one before.
TEST(HostBlockPool, PiecesAreCarvedJoinedAndGivenBack)
{
    // Owns all slab memory until the test ends, while the pool's free callback only counts. No
    // address is reused that way, and the pointer comparisons below stay meaningful even after a
    // slab was given back. Declared before the pool, it also outlives it.
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    int allocations = 0, frees = 0;
    bool refuse = false;
    HostBlockPool pool(
        [&](size_t bytes) -> void* {
            ++allocations;
            if (refuse)
                return nullptr;
            buffers.push_back(std::make_unique<uint8_t[]>(bytes));
            return buffers.back().get();
        },
        [&](void*) { ++frees; });
    constexpr size_t piece = 1 << 20;

    // Pieces within a slab, aligned, one after the other.
    void* a = pool.Allocate(piece);
    // Five bytes short of a full piece, to show that sizes are rounded up: the piece after it must
    // still begin on a grain boundary.
    void* b = pool.Allocate(piece - 5);
    void* c = pool.Allocate(3 * piece);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(allocations, 1);
    for (void* p : {a, b, c})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % HostBlockPool::kGrain, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), ptrdiff_t(piece));

    // Nothing of the pool's, and not a piece's start: not freed.
    int stranger = 0;
    EXPECT_FALSE(pool.Free(&stranger));
    // The result says whether the address lies in one of the pool's slabs, not whether something
    // was freed. An address inside a piece gives true, and yet all three pieces stay alive. The
    // adapter can thus tell pool memory from other blocks.
    EXPECT_TRUE(pool.Free(static_cast<uint8_t*>(b) + 64));
    EXPECT_EQ(pool.LivePieces(), 3u);

    // A and b freed: joined, they hold a piece of twice the size in their place.
    EXPECT_TRUE(pool.Free(b));
    // Freeing b again still gives true, since the address lies in a slab, but it must not be
    // counted twice. Three live pieces minus b and a leaves one.
    EXPECT_TRUE(pool.Free(b));
    EXPECT_TRUE(pool.Free(a));
    EXPECT_EQ(pool.LivePieces(), 1u);
    // The joined gap fits exactly: 1048576 bytes of a plus 1048571 of b rounded up to 1048576 make
    // 2097152. Getting the address of a back proves both the rounding and the join.
    EXPECT_EQ(pool.Allocate(2 * piece), a);

    // Requests the pool does not serve.
    EXPECT_EQ(pool.Allocate(0), nullptr);
    EXPECT_EQ(pool.Allocate(HostBlockPool::kLargestPiece + 1), nullptr);

    // More slabs as they fill. An emptied slab stays as the one spare while
    // another is in use; a second empty one goes back; with every slab
    // empty all go back.
    std::vector<void*> slabPieces[3];
    // The count is read after Allocate, so the piece that forces a new slab is filed under that
    // slab. Nothing is freed meanwhile and all sizes are equal, so a slab that was full once stays
    // full. The loop ends with a single piece in the third slab.
    while (allocations < 3) {
        void* p = pool.Allocate(HostBlockPool::kLargestPiece);
        ASSERT_NE(p, nullptr);
        slabPieces[allocations - 1].push_back(p);
    }
    EXPECT_EQ(pool.SlabCount(), 3u);
    // The third slab becomes empty first and is kept as the spare, so the host gets nothing back
    // yet.
    for (void* p : slabPieces[2])
        pool.Free(p);
    EXPECT_EQ(pool.SlabCount(), 3u);
    EXPECT_EQ(frees, 0);
    // Now a second slab is empty. One spare is enough, and one of the two goes back, which leaves
    // two slabs.
    for (void* p : slabPieces[1])
        pool.Free(p);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(pool.SlabCount(), 2u);
    for (void* p : slabPieces[0])
        pool.Free(p);
    // a now names the piece of double size allocated in the joined gap. Only c remains in the
    // first slab after this, and that is enough to hold both slabs.
    pool.Free(a);
    EXPECT_EQ(frees, 1) << "c is still held";
    // With the last piece gone no slab is in use. The first slab and the spare both go back, which
    // brings the count of frees from 1 to 3.
    pool.Free(c);
    EXPECT_EQ(frees, 3);
    EXPECT_EQ(pool.SlabCount(), 0u);

    // A host without memory: no piece (the adapter then asks for the block itself).
    refuse = true;
    EXPECT_EQ(pool.Allocate(64), nullptr);
    // A refused slab must not be entered in the pool's list.
    EXPECT_EQ(pool.SlabCount(), 0u);
}

// Eight threads allocate, fill, check and free pieces of changing size at once. Each thread writes
// its own number into its pieces, so a piece handed to two threads shows up as a foreign byte.
TEST(HostBlockPool, ThreadsShareSlabsWithoutOverlap)
{
    std::mutex hostMutex;
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    // Counts the callbacks running at the same moment, the highest such number, and the slabs not
    // yet given back. They are atomic because the pool calls back from whichever thread needs
    // memory.
    std::atomic<int> asking{0}, mostAsking{0}, live{0};
    HostBlockPool pool(
        [&](size_t bytes) -> void* {
            // Raised before the pause, so a second thread entering the callback within those two
            // milliseconds would be seen.
            const int now = ++asking;
            mostAsking = std::max(mostAsking.load(), now);
            // A host that takes its time, as a busy main thread does.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Guards the vector only. Taking the lock after the pause keeps it from queueing the
            // callers, which would hide two requests running at once.
            std::lock_guard<std::mutex> lock(hostMutex);
            buffers.push_back(std::make_unique<uint8_t[]>(bytes));
            --asking;
            ++live;
            return buffers.back().get();
        },
        [&](void*) { --live; });
    std::vector<std::thread> threads;
    std::atomic<bool> overlapped{false};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::pair<uint8_t*, size_t>> held;
            // Every thread gets a different but fixed start value. Sizes and choices repeat from
            // run to run, and only the interleaving of the threads varies. The unsigned arithmetic
            // is meant to wrap around.
            uint32_t seed = uint32_t(t) * 2654435761u + 1;
            for (int i = 0; i < 400; ++i) {
                seed = seed * 1664525u + 1013904223u;
                if (!held.empty() && seed % 3 == 0) {
                    // The pair is copied out of the vector, so p and n stay valid when the entry
                    // is erased below.
                    auto [p, n] = held[seed % held.size()];
                    // Samples every 997th byte instead of all, which keeps the test quick with
                    // pieces of up to 3 MB. The check has to come before Free, because afterwards
                    // another thread may already be writing there.
                    for (size_t k = 0; k < n; k += 997)
                        if (p[k] != uint8_t(t))
                            overlapped = true;
                    pool.Free(p);
                    held.erase(std::find(held.begin(), held.end(), std::make_pair(p, n)));
                    continue;
                }
                // Sizes run from 1000 to 3146727 bytes, which mixes small pieces with ones that
                // take a large part of a slab.
                const size_t n = 1000 + seed % (3 << 20);
                auto* p = static_cast<uint8_t*>(pool.Allocate(n));
                ASSERT_NE(p, nullptr);
                std::memset(p, t, n);
                held.emplace_back(p, n);
            }
            // Whatever a thread still holds goes back here; the zero counts after the join depend
            // on it.
            for (auto [p, n] : held)
                pool.Free(p);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(mostAsking.load(), 1) << "one slab asked for at a time";
    EXPECT_EQ(pool.LivePieces(), 0u);
    EXPECT_EQ(pool.SlabCount(), 0u);
    EXPECT_EQ(live.load(), 0);
}

namespace {
// Keeps the host's own lock function while FailingLock stands in for it. The host's table takes
// plain function pointers, so there is no object that could carry it.
Ptr (*hostLock)(BufferID, Boolean) = nullptr;
Ptr FailingLock(BufferID, Boolean)
{
    return nullptr;
}
} // namespace

TEST(PhotoshopHostAdapter, ABufferThatCannotBeLockedIsFreedAtOnce)
{
    AdapterRun run(SmallRgb());
    PluginTestHost& host = run.Host();
    const int live = host.LiveBuffers();
    // This is the table the host itself uses, changed in place, so the original entry has to be
    // put back before anything else needs a buffer.
    BufferProcs* procs = host.Record().bufferProcs;
    hostLock = procs->lockProc;
    procs->lockProc = &FailingLock;
    const int calls = host.BufferAllocations();
    EXPECT_EQ(run.Adapter().AllocateMemoryBlock(256), nullptr);
    // The host did allocate, so the failure comes from the lock that follows. The adapter then
    // holds a buffer without an address, and must free it itself because the caller only sees
    // null.
    EXPECT_EQ(host.BufferAllocations(), calls + 1);
    EXPECT_EQ(host.LiveBuffers(), live) << "the buffer the host allocated is given back";
    procs->lockProc = hostLock;
    // With the lock function back, the same request succeeds, so the failure left no lasting state
    // in the adapter.
    void* p = run.Adapter().AllocateMemoryBlock(256);
    EXPECT_NE(p, nullptr);
    run.Adapter().FreeMemoryBlock(p);
    EXPECT_EQ(host.LiveBuffers(), live);
}

TEST(PhotoshopHostAdapter, ColourConversionThroughTheHostOnItsThread)
{
    AdapterRun run(SmallRgb());
    PluginTestHost& host = run.Host();
    const short rgb[4] = {10, 200, 30, 0};
    short expected[4];
    int16_t in[4] = {10, 200, 30, 0}, out[4];
    // Asks the test host directly for the expected numbers, so the test does not depend on the
    // host's formula.
    ASSERT_TRUE(host.HostConvert(plugIncolorServicesRGBSpace, plugIncolorServicesCMYKSpace, in, out));
    std::copy(out, out + 4, expected);
    short fromWorker[4] = {-1, -1, -1, -1};
    const int before = host.ColorServicesCalls();
    RunOnWorker([&] { run.Adapter().ConvertColor(ColorSpace_RGB, rgb, ColorSpace_CMYK, fromWorker); });
    // Only an increase is required, since the adapter may ask the host which pairs it converts
    // before it converts the first colour.
    EXPECT_GT(host.ColorServicesCalls(), before);
    EXPECT_EQ(std::vector<short>(fromWorker, fromWorker + 4), std::vector<short>(expected, expected + 4));
    EXPECT_EQ(host.ForeignThreadCalls(), 0);
}

TEST(PhotoshopHostAdapter, ColourPickerOfTheHost)
{
    AdapterRun run(SmallRgb());
    PluginTestHost& host = run.Host();
    PhotoshopHostAdapter& adapter = run.Adapter();

    // Picked in HSB: converted by the host and answered as RGB.
    host.choice.error = noErr;
    host.choice.space = plugIncolorServicesHSBSpace;
    const int16_t hsb[4] = {120, 255, 200, 0};
    std::copy(hsb, hsb + 4, host.choice.components);
    int16_t converted[4];
    ASSERT_TRUE(host.HostConvert(plugIncolorServicesHSBSpace, plugIncolorServicesRGBSpace, hsb, converted));
    // Preset to a space that is not the answer, so the RGB below must have been written by the
    // call. The result 0 stands for a picked colour and 1 for a cancelled one.
    ColorSpace space = ColorSpace_CMYK;
    short c[4] = {1, 2, 3, 4};
    EXPECT_EQ(adapter.PickColor(space, c), 0);
    EXPECT_EQ(space, ColorSpace_RGB);
    EXPECT_EQ(std::vector<short>(c, c + 4), std::vector<short>(converted, converted + 4));

    // Picked in CMYK: kept in CMYK.
    host.choice.space = plugIncolorServicesCMYKSpace;
    const int16_t cmyk[4] = {10, 20, 30, 40};
    std::copy(cmyk, cmyk + 4, host.choice.components);
    EXPECT_EQ(adapter.PickColor(space, c), 0);
    EXPECT_EQ(space, ColorSpace_CMYK);
    EXPECT_EQ(std::vector<short>(c, c + 4), (std::vector<short>{10, 20, 30, 40}));

    // Cancelled while a modal dialog is up: nothing changes, the dialog is
    // active again (the host's picker window took the focus).
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    // Plays the part of the host's picker window and takes the activation away from the dialog.
    QWidget picker;
    picker.show();
    picker.activateWindow();
    QApplication::processEvents();
    // Without this the last check would prove nothing, because the dialog might have been active
    // all along.
    ASSERT_NE(QApplication::activeWindow(), &dialog);
    host.choice.error = userCanceledErr;
    space = ColorSpace_Gray;
    short keep[4] = {5, 6, 7, 8};
    EXPECT_EQ(adapter.PickColor(space, keep), 1);
    EXPECT_EQ(space, ColorSpace_Gray);
    EXPECT_EQ(std::vector<short>(keep, keep + 4), (std::vector<short>{5, 6, 7, 8}));
    // Window activation arrives through the event loop, so the adapter's request takes effect only
    // once events are processed.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &dialog);
    dialog.hide();
    EXPECT_EQ(host.ForeignThreadCalls(), 0);
}

TEST(PhotoshopHostAdapter, DisplayCorrectionDrawnByTheHost)
{
    AdapterRun run(SmallRgb());
    PluginTestHost& host = run.Host();
    // Inverting every value makes the host's work visible: a sample that comes back unchanged was
    // never drawn by it.
    host.displayMap = [](uint8_t v) { return uint8_t(255 - v); };

    // Two rows with opacity: into 32-bit ARGB pixels (blue, green, red,
    // opacity in memory), top row first, asked from a worker.
    Image<unsigned char> image(PixelOrganization::Make(ColorSpace_RGB, 3, true), IntRect(3, 5, 6, 7));
    for (int y = 5; y < 7; ++y)
        for (int x = 3; x < 6; ++x) {
            unsigned char* p = image.PixelAt(x, y);
            // Each channel follows its own formula and stays below 256, so swapped channels and
            // shifted pixels both give wrong numbers.
            p[0] = uchar(x * 10 + y);
            p[1] = uchar(x + y * 20);
            p[2] = uchar(100 + x);
            p[3] = uchar(30 * y + x);
        }
    std::vector<unsigned char> argb(3 * 2 * 4, 0);
    const int calls = host.DisplayPixelsCalls();
    RunOnWorker([&] { run.Adapter().ColorCorrect(&image, argb.data()); });
    // Both rows go to the host in a single call.
    EXPECT_EQ(host.DisplayPixelsCalls(), calls + 1);
    for (int y = 5; y < 7; ++y)
        for (int x = 3; x < 6; ++x) {
            unsigned char const* p = image.PixelAt(x, y);
            // The output starts at the image's own corner and has no padding. Pixel (4, 6) lies at
            // ((6 - 5) * 3 + (4 - 3)) * 4 = 16.
            unsigned char const* q = argb.data() + ((y - 5) * 3 + (x - 3)) * 4;
            // Red and blue change places on the way to ARGB memory order, and the map applies to
            // colours only. Pixel (4, 6) has red 46, green 124, blue 104 and opacity 184, and
            // arrives as 151, 131, 209, 184.
            EXPECT_EQ(q[0], 255 - p[2]) << x << "," << y;
            EXPECT_EQ(q[1], 255 - p[1]) << x << "," << y;
            EXPECT_EQ(q[2], 255 - p[0]) << x << "," << y;
            EXPECT_EQ(q[3], p[3]) << x << "," << y;
        }

    // In place on three channels, then a failing host leaves the image alone.
    Image<unsigned char> rgb(PixelOrganization::Make(ColorSpace_RGB, 3, false), IntRect(0, 0, 2, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.PixelAt(x, y)[c] = uchar(y * 50 + x * 10 + c);
    // A null output means that the result is written back into the image.
    RunOnWorker([&] { run.Adapter().ColorCorrect(&rgb, nullptr); });
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rgb.PixelAt(x, y)[c], 255 - (y * 50 + x * 10 + c)) << x << "," << y << " c" << c;
    host.FailDisplayPixels(true);
    run.Adapter().ColorCorrect(&rgb, nullptr);
    // Sample 2 * 50 + 1 * 10 = 110 was inverted to 145 by the first call. A second inversion would
    // bring back 110, so 145 shows that the failed call changed nothing.
    EXPECT_EQ(rgb.PixelAt(1, 2)[0], 255 - 110);
    EXPECT_EQ(host.ForeignThreadCalls(), 0);
}

namespace {
DisplayPixelsProc hostDisplay = nullptr;
// Receives the context of every call. It lives outside the test because the host's callback is a
// plain function pointer and cannot capture anything.
std::vector<void*> displayContexts;
OSErr RecordingDisplay(const PSPixelMap* source, const VRect* srcRect, int32_t row, int32_t col, void* context)
{
    // Notes the context, then lets the host draw as usual, so the adapter sees normal results.
    displayContexts.push_back(context);
    return hostDisplay(source, srcRect, row, col, context);
}
} // namespace

TEST(PhotoshopHostAdapter, DisplayCorrectionKeepsItsBitmapWhileTheSizeStays)
{
    AdapterRun run(SmallRgb());
    FilterRecord& record = run.Host().Record();
    hostDisplay = record.displayPixels;
    record.displayPixels = &RecordingDisplay;
    // The vector outlives a single run of the test and may hold pointers from an earlier one.
    displayContexts.clear();
    const PixelOrganization rgb = PixelOrganization::Make(ColorSpace_RGB, 3, false);
    // a and b are both 4 by 3 but lie at different places, while c is 5 by 3. Only the size may
    // decide whether the bitmap is kept.
    Image<unsigned char> a(rgb, IntRect(0, 0, 4, 3)), b(rgb, IntRect(10, 10, 14, 13)), c(rgb, IntRect(0, 0, 5, 3));
    for (Image<unsigned char>* image : {&a, &b, &c})
        image->Fill(40, image->Rect());
    run.Adapter().ColorCorrect(&a, nullptr);
    ASSERT_EQ(displayContexts.size(), 1u);
    // A mark in a field the host does not read: it is still there when the
    // same bitmap comes again (a new one could lie at the same address).
    static_cast<DisplayPixelsBitmap*>(displayContexts[0])->bounds.left = 77;
    run.Adapter().ColorCorrect(&b, nullptr);
    ASSERT_EQ(displayContexts.size(), 2u);
    auto const* bitmap = static_cast<DisplayPixelsBitmap const*>(displayContexts[1]);
    EXPECT_EQ(bitmap->bounds.left, 77) << "one bitmap for images of one size";
    EXPECT_EQ(bitmap->width, 4);
    EXPECT_EQ(bitmap->height, 3);
    run.Adapter().ColorCorrect(&c, nullptr);
    ASSERT_EQ(displayContexts.size(), 3u);
    // Read again from the newest call, since the bitmap seen before may be gone after the rebuild.
    bitmap = static_cast<DisplayPixelsBitmap const*>(displayContexts[2]);
    EXPECT_EQ(bitmap->width, 5) << "rebuilt for another size";
    EXPECT_EQ(bitmap->bounds.left, 0);
    // The bounds name the last column and row, not one past them: width 5 gives right 4, and
    // height 3 gives bottom 2.
    EXPECT_EQ(bitmap->bounds.right, 4);
    EXPECT_EQ(bitmap->bounds.bottom, 2);
    // Put back before the run ends, so that the host's record no longer points to the recording
    // function.
    record.displayPixels = hostDisplay;
}

TEST(PhotoshopHostAdapter, ProgressOutOfAThousandAndTheHostsCancel)
{
    AdapterRun run(SmallRgb());
    PluginTestHost& host = run.Host();
    run.Adapter().UpdateProgress(0.5);
    // 999.9 is cut to 999, so the full thousand is not reported before the work is done. The
    // following 0.0 shows that a step backwards is passed on as well.
    run.Adapter().UpdateProgress(0.9999);
    run.Adapter().UpdateProgress(0.0);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{500, 1000}, {999, 1000}, {0, 1000}};
    EXPECT_EQ(host.ProgressReports(), expected);
    // Counting starts here: the first question is still answered with no, the second with yes.
    host.AbortFromCall(2);
    EXPECT_FALSE(run.Adapter().CheckAbort());
    EXPECT_TRUE(run.Adapter().CheckAbort());
}
