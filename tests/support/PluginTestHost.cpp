/*
 * Plays the image editor for a filter plug-in: it loads the module, fills the filter record from
 * an in-memory document and calls the entry point selector by selector. The plug-in calls back
 * through static functions, which reach the one live host through a file-level pointer. Pixels
 * travel in temporary blocks: an advance copies the requested area out, and what the plug-in wrote
 * is copied back when its call returns or the next advance begins. Buffers, handles, descriptors,
 * texts and suites stay registered until given back, so leaks and double frees show up as test
 * failures.
 */
#include "PluginTestHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include <QApplication>
#include <QCoreApplication>
#include <QDataStream>
#include <QDialog>
#include <QIODevice>
#include <QMessageBox>
#include <QTimer>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The callbacks are plain function pointers without a user-data argument, so this is how they find
// their host. The constructor sets it and the destructor clears it, which limits a process to one
// host at a time.
PluginTestHost* currentHost = nullptr;

// Every row the host hands out ends with this many bytes that are no samples.
constexpr int kRowPadding = 12;
// Not zero, so a plug-in that mistakes padding for samples produces visibly wrong values rather
// than plausible black.
constexpr uint8_t kPaddingByte = 0xA5;

// Rectangles are half-open. An intersection without area becomes all zeros, so callers can
// subtract the edges without getting a negative width: rows 0..10 against rows 20..30 would
// otherwise give top 20 and bottom 10.
VRect Intersect(VRect a, VRect const& b)
{
    a.top = std::max(a.top, b.top);
    a.left = std::max(a.left, b.left);
    a.bottom = std::min(a.bottom, b.bottom);
    a.right = std::min(a.right, b.right);
    if (a.bottom <= a.top || a.right <= a.left)
        return VRect{0, 0, 0, 0};
    return a;
}

// Inverted rectangles count as empty too, which lets the bounding-box search start from one.
bool Empty(VRect const& r)
{
    return r.bottom <= r.top || r.right <= r.left;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536. The
// exact value travels in the 32-bit fields beside the small ones.
int16_t Clamp16(int32_t v)
{
    return int16_t(std::clamp<int32_t>(v, -32768, 32767));
}

} // namespace

// ---------------------------------------------------------------------------
// Counted objects

struct PluginTestHost::HandleBlock
{
    // Equals bytes.data(), or null while the block is empty. It has to be refreshed after every
    // resize, since the vector may move its storage while the Handle, being the address of this
    // field, stays the same.
    char* master = nullptr; // the master pointer; the Handle points here
    std::vector<char> bytes;
    // A flag, not a count: one unlock undoes any number of locks. A locked handle refuses to be
    // resized.
    bool locked = false;
};

struct PluginTestHost::BufferBlock
{
    std::unique_ptr<char[]> bytes;
    bool locked = false;
};

struct PluginTestHost::HostDescriptor
{
    // Kept in the order of insertion, because GetKey addresses entries by position.
    DescriptorEntries entries;
};

struct PluginTestHost::HostZString
{
    QString text;
    // The creator holds the first reference, so a text that is made and released once is gone.
    int references = 1;
};

// The blocks handed out at the last advance.
struct PluginTestHost::Delivered
{
    std::vector<uint8_t> in, out, mask;
    // Empty means there is nothing to copy back, either because no output was asked for or because
    // it was already taken.
    VRect outRect{0, 0, 0, 0};
    // Inclusive plane range; the starting values 0 and -1 describe zero planes.
    int outLo = 0, outHi = -1;
    int32_t outRowBytes = 0;
};

// ---------------------------------------------------------------------------
// The callbacks the record and the suites point at. Each finds the current
// host, checks its thread and forwards.

struct PluginTestHostCallbacks
{
    // Without a host there is nothing to return a reference to, so the process is aborted after
    // the failure is recorded. The onCallback hook runs before the callback's own work, so a test
    // can change the host's settings in it and have them apply to this very call.
    static PluginTestHost& H(char const* name)
    {
        PluginTestHost* h = PluginTestHost::Current();
        if (!h) {
            ADD_FAILURE() << name << " called without a test host";
            std::abort();
        }
        h->CheckThread(name);
        if (h->onCallback)
            h->onCallback(name);
        return *h;
    }

    // Record callbacks.
    static Boolean Abort()
    {
        PluginTestHost& h = H("abortProc");
        ++h.abortCalls;
        // Counts from one: with abortFrom 3 the first two questions answer no, the third and all
        // later ones yes. Zero switches aborting off.
        return h.abortFrom != 0 && h.abortCalls >= h.abortFrom;
    }
    static void Progress(int32_t done, int32_t total) { H("progressProc").progress.emplace_back(done, total); }
    static OSErr AdvanceState() { return H("advanceState").AdvanceState(); }

    static OSErr ColorServices(ColorServicesInfo* info)
    {
        PluginTestHost& h = H("colorServices");
        ++h.colorCalls;
        // The size field is how caller and host agree on the layout of the block, so it is
        // verified before any other field is read.
        if (!info || info->infoSize != int32_t(sizeof(ColorServicesInfo))) {
            ADD_FAILURE() << "colorServices: the block's infoSize is not its size";
            return paramErr;
        }
        // Stands in for the colour picker without showing one: the test's prepared choice is
        // returned, or its error, in which case the block is left unchanged.
        if (info->selector == plugIncolorServicesChooseColor) {
            if (h.choice.error != noErr)
                return h.choice.error;
            info->resultSpace = h.choice.space;
            std::copy(h.choice.components, h.choice.components + 4, info->colorComponents);
            return noErr;
        }
        if (info->selector != plugIncolorServicesConvertColor)
            return paramErr;
        int16_t out[4];
        // Converts into a local array, so the caller's components stay as they were when the
        // conversion is refused.
        if (!h.HostConvert(info->sourceSpace, info->resultSpace, info->colorComponents, out))
            return paramErr;
        std::copy(out, out + 4, info->colorComponents);
        return noErr;
    }

    static OSErr DisplayPixels(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                               void* platformContext)
    {
        PluginTestHost& h = H("displayPixels");
        ++h.displayCalls;
        if (h.displayFails)
            return paramErr;
        // Without a platform context (the plug-in for 32-bit hosts) the host
        // draws into the current port: top-down rows of one unused byte and
        // red, green, blue.
        auto* bitmap = static_cast<DisplayPixelsBitmap*>(platformContext);
        // Exactly one target is in use from here on: the bitmap when a context was passed,
        // otherwise the port, which by then is known to be non-null.
        OffscreenPortPixels const* port = nullptr;
        if (!platformContext) {
            port = h.currentPortPixels ? h.currentPortPixels() : nullptr;
            if (!port)
                return paramErr;
        }
        if (!source || !srcRect || (bitmap && !bitmap->data) || !source->baseAddr) {
            ADD_FAILURE() << "displayPixels without a source, rectangle or bitmap";
            return paramErr;
        }
        if (source->planeBytes != 1 || source->colBytes < 1) {
            ADD_FAILURE() << "displayPixels: only interleaved 8-bit images are drawn";
            return paramErr;
        }
        // Grey images carry one sample that is later repeated for red, green and blue; any other
        // mode is read as three. colBytes may be larger, for example 4 with an alpha byte, and the
        // surplus is skipped.
        const int colourSamples = source->imageMode == plugInModeGrayScale ? 1 : 3;
        if (source->colBytes < colourSamples) {
            ADD_FAILURE() << "displayPixels: fewer bytes a pixel than colour samples";
            return paramErr;
        }
        const int targetWidth = bitmap ? bitmap->width : port->bounds.right - port->bounds.left;
        const int targetHeight = bitmap ? bitmap->height : port->bounds.bottom - port->bounds.top;
        // Only the loop limits are clipped. The destination is still measured from the unclipped
        // srcRect, so cutting off pixels does not shift the picture: with srcRect.left -2,
        // bounds.left 0 and dstCol 10, the first pixel drawn is x = 0 and lands in column 12.
        const VRect r = Intersect(*srcRect, source->bounds);
        auto* base = static_cast<uint8_t const*>(source->baseAddr);
        for (int y = r.top; y < r.bottom; ++y) {
            // Positions outside the target are skipped one by one, so a picture hanging over an
            // edge is drawn in part and not refused.
            const int row = dstRow + (y - srcRect->top);
            if (row < 0 || row >= targetHeight)
                continue;
            // Bitmap and port rows are both top-down in memory.
            uint8_t* line = bitmap ? bitmap->data + ptrdiff_t(row) * bitmap->rowBytes
                                   : port->baseAddr + ptrdiff_t(row) * port->rowBytes;
            for (int x = r.left; x < r.right; ++x) {
                const int col = dstCol + (x - srcRect->left);
                if (col < 0 || col >= targetWidth)
                    continue;
                uint8_t const* p = base + ptrdiff_t(y) * source->rowBytes + ptrdiff_t(x) * source->colBytes;
                uint8_t* q = line + ptrdiff_t(col) * 4;
                const uint8_t red = p[0];
                const uint8_t green = colourSamples == 3 ? p[1] : p[0];
                const uint8_t blue = colourSamples == 3 ? p[2] : p[0];
                // The first byte is set to opaque in a bitmap but left untouched in a port, where
                // it is unused.
                if (bitmap)
                    q[0] = 255;
                // displayMap stands for the display's colour conversion and is applied to each
                // sample separately; without one the values pass unchanged.
                q[1] = h.displayMap ? h.displayMap(red) : red;
                q[2] = h.displayMap ? h.displayMap(green) : green;
                q[3] = h.displayMap ? h.displayMap(blue) : blue;
            }
        }
        return noErr;
    }

    // Buffers.
    static OSErr BufferAllocate(int32_t size, BufferID* id)
    {
        PluginTestHost& h = H("bufferProcs->allocateProc");
        // Counted before any check, so refused requests advance the count too and bufferFailFrom
        // refers to calls, not to successful allocations.
        ++h.bufferCalls;
        if (!id)
            return paramErr;
        *id = nullptr;
        if (size < 0)
            return paramErr;
        // With bufferFailFrom 3 the first two calls can succeed, and the third and every later one
        // report a full memory.
        if (h.bufferFailFrom != 0 && h.bufferCalls >= h.bufferFailFrom)
            return memFullErr;
        auto block = std::make_unique<PluginTestHost::BufferBlock>();
        // The extra byte gives a request for 0 bytes real storage as well; such a buffer is live
        // and has to be freed like the others.
        block->bytes.reset(new char[size_t(size) + 1]);
        // Filling with a non-zero pattern exposes code that relies on fresh buffers being zeroed.
        if (h.fillBuffers)
            std::memset(block->bytes.get(), 0xCD, size_t(size) + 1);
        // The block's own heap address serves as the id. It stays valid when the map's ownership
        // is rearranged, because the map holds the block through a pointer.
        auto key = reinterpret_cast<BufferID>(block.get());
        h.buffers.emplace(key, std::move(block));
        *id = key;
        return noErr;
    }
    // The id is looked up by value and not dereferenced before it is found, so a stale or foreign
    // id ends in a test failure instead of a memory error. The callers then turn the null result
    // into doing nothing.
    static PluginTestHost::BufferBlock* FindBuffer(PluginTestHost& h, BufferID id, char const* name)
    {
        auto it = h.buffers.find(id);
        if (it == h.buffers.end()) {
            ADD_FAILURE() << name << " of a buffer the host did not hand out (or already freed)";
            return nullptr;
        }
        return it->second.get();
    }
    static Ptr BufferLock(BufferID id, Boolean)
    {
        PluginTestHost& h = H("bufferProcs->lockProc");
        auto* b = FindBuffer(h, id, "lockProc");
        if (!b)
            return nullptr;
        b->locked = true;
        return b->bytes.get();
    }
    static void BufferUnlock(BufferID id)
    {
        PluginTestHost& h = H("bufferProcs->unlockProc");
        if (auto* b = FindBuffer(h, id, "unlockProc"))
            b->locked = false;
    }
    // Frees a locked buffer as well; the lock flag is not consulted. Memory obtained from lockProc
    // is invalid afterwards.
    static void BufferFree(BufferID id)
    {
        PluginTestHost& h = H("bufferProcs->freeProc");
        if (FindBuffer(h, id, "freeProc"))
            h.buffers.erase(id);
    }
    static int32_t BufferSpace()
    {
        H("bufferProcs->spaceProc");
        // A fixed figure: the answer does not shrink as buffers are allocated, nor does
        // bufferFailFrom affect it.
        return 1 << 30;
    }

    // Handles.
    static Handle HandleNew(int32_t size) { return H("handleProcs->newProc").NewHandle(size); }
    static void HandleDispose(Handle handle) { H("handleProcs->disposeProc").DisposeHandle(handle); }
    // An unknown handle reports size 0 without failing the test, so the answer cannot be told from
    // that of an empty handle.
    static int32_t HandleGetSize(Handle handle)
    {
        PluginTestHost& h = H("handleProcs->getSizeProc");
        auto* b = h.FindHandle(handle);
        return b ? int32_t(b->bytes.size()) : 0;
    }
    static OSErr HandleSetSize(Handle handle, int32_t size)
    {
        PluginTestHost& h = H("handleProcs->setSizeProc");
        auto* b = h.FindHandle(handle);
        if (!b || size < 0)
            return paramErr;
        // A caller may hold the pointer it got from locking, and resizing could move the bytes
        // away under it, so a locked handle is refused.
        if (b->locked)
            return paramErr;
        b->bytes.resize(size_t(size));
        // Repoints the Handle at the storage after the resize. Without this, dereferencing it
        // could reach freed memory.
        b->master = b->bytes.empty() ? nullptr : b->bytes.data();
        return noErr;
    }
    static Ptr HandleLock(Handle handle, Boolean)
    {
        PluginTestHost& h = H("handleProcs->lockProc");
        auto* b = h.FindHandle(handle);
        if (!b)
            return nullptr;
        b->locked = true;
        // Null for an unknown handle and also for one of size 0, which has no storage to point at.
        return b->master;
    }
    static void HandleUnlock(Handle handle)
    {
        PluginTestHost& h = H("handleProcs->unlockProc");
        if (auto* b = h.FindHandle(handle))
            b->locked = false;
    }

    // Properties.
    static OSErr GetProperty(uint32_t signature, uint32_t key, int32_t index, intptr_t* simple, Handle* complex)
    {
        PluginTestHost& h = H("propertyProcs->getPropertyProc");
        ++h.propertyCalls;
        // Properties live under the host's own signature at index 0; any other combination is
        // answered as undefined, just like an unknown key.
        if (signature != kPhotoshopSignature || index != 0)
            return errPlugInPropertyUndefined;
        // With hasHostVersion off, the key falls through to the undefined answer, so a test can
        // play a host that does not know its version.
        if (key == propVersion && h.hasHostVersion) {
            if (simple)
                *simple = h.hostVersion;
            return noErr;
        }
        if (key == propPlayingAction) {
            if (simple)
                *simple = h.playingAction ? 1 : 0;
            return noErr;
        }
        if (key == propUnicodeName && h.documentName) {
            if (!complex)
                return paramErr;
            // A new handle is made per question and belongs to the caller. If it is not disposed
            // of, LeakedHandles counts it.
            const auto& units = *h.documentName;
            Handle name = h.NewHandle(int32_t(units.size() * sizeof(ASUnicode)));
            if (!units.empty())
                std::memcpy(*name, units.data(), units.size() * sizeof(ASUnicode));
            *complex = name;
            return noErr;
        }
        return errPlugInPropertyUndefined;
    }
    static OSErr SetProperty(uint32_t signature, uint32_t key, int32_t index, intptr_t simple, Handle)
    {
        PluginTestHost& h = H("propertyProcs->setPropertyProc");
        ++h.propertyCalls;
        if (signature != kPhotoshopSignature || index != 0)
            return errPlugInPropertyUndefined;
        // Each setting is appended, so a test can check both the values and their order, such as
        // on followed by off.
        if (key == propWatchSuspension) {
            h.watchSettings.push_back(simple);
            return noErr;
        }
        return errPlugInPropertyUndefined;
    }

    // Basic suite.
    static SPErr AcquireSuite(const char* name, int32_t version, const void** suite);
    static SPErr ReleaseSuite(const char* name, int32_t version)
    {
        PluginTestHost& h = H("sSPBasic->ReleaseSuite");
        // Held suites are counted per name and version, so releasing version 2 does not balance
        // acquiring version 1.
        std::string key = std::string(name ? name : "") + "/" + std::to_string(version);
        auto it = h.suitesHeld.find(key);
        if (it == h.suitesHeld.end() || it->second == 0) {
            ADD_FAILURE() << "ReleaseSuite of a suite not held: " << key;
            return kSPSuiteNotFoundError;
        }
        // The entry stays in the map at zero, which is why the checks elsewhere look at the counts
        // and not at whether the map is empty.
        --it->second;
        return kSPNoError;
    }

    // Descriptor registry.
    static OSErr RegistryRegister(const char* key, PIActionDescriptor descriptor, Boolean)
    {
        PluginTestHost& h = H("Registry->Register");
        auto* d = h.FindDescriptor(descriptor);
        if (!key || !d)
            return paramErr;
        // Stores a copy of the entries. The caller keeps its descriptor, still has to free it, and
        // can change it without affecting the registry.
        h.registry[key] = d->entries;
        return noErr;
    }
    static OSErr RegistryErase(const char* key)
    {
        PluginTestHost& h = H("Registry->Erase");
        if (!key)
            return paramErr;
        h.registry.erase(key);
        return noErr;
    }
    static OSErr RegistryGet(const char* key, PIActionDescriptor* descriptor)
    {
        PluginTestHost& h = H("Registry->Get");
        if (!key || !descriptor)
            return paramErr;
        *descriptor = nullptr;
        // Counted before the forced error, so a test sees attempts that failed as well.
        ++h.registryLookups[key];
        if (h.registryError != noErr)
            return h.registryError;
        // An unknown key is not an error: the call returns noErr with a null descriptor, and the
        // caller has to test for that. A known key yields a fresh descriptor that the caller must
        // free, so changes to it do not reach the registry.
        auto it = h.registry.find(key);
        if (it != h.registry.end())
            *descriptor = reinterpret_cast<PIActionDescriptor>(h.NewDescriptor(it->second));
        return noErr;
    }

    // Action descriptors.
    static OSErr DescMake(PIActionDescriptor* descriptor)
    {
        PluginTestHost& h = H("ActionDescriptor->Make");
        if (!descriptor)
            return paramErr;
        *descriptor = reinterpret_cast<PIActionDescriptor>(h.NewDescriptor({}));
        return noErr;
    }
    // The descriptor is removed at once, with no reference count; any later call on it is an
    // unknown descriptor.
    static OSErr DescFree(PIActionDescriptor descriptor)
    {
        PluginTestHost& h = H("ActionDescriptor->Free");
        if (!h.FindDescriptor(descriptor)) {
            ADD_FAILURE() << "Free of a descriptor the host did not hand out (or already freed)";
            return paramErr;
        }
        h.descriptors.erase(descriptor);
        return noErr;
    }
    // The reverse of AsHandle. The handle's bytes are parsed into a new descriptor with its own
    // life, so the caller frees the descriptor separately and keeps the handle. Bytes that
    // SerializeDescriptor did not write, including an empty handle, give paramErr and a null
    // descriptor.
    static OSErr DescHandleToDescriptor(PIDescriptorHandle handle, PIActionDescriptor* descriptor)
    {
        PluginTestHost& h = H("ActionDescriptor->HandleToDescriptor");
        if (!descriptor)
            return paramErr;
        *descriptor = nullptr;
        auto* b = h.FindHandle(handle);
        if (!b)
            return paramErr;
        PluginTestHost::DescriptorEntries entries;
        if (!h.ParseDescriptor(QByteArray(b->bytes.data(), int(b->bytes.size())), entries))
            return paramErr;
        *descriptor = reinterpret_cast<PIActionDescriptor>(h.NewDescriptor(entries));
        return noErr;
    }
    // Packs a snapshot of the entries into a new handle owned by the caller. Storing that handle
    // in the record's descriptor parameters passes it to the host; otherwise it must be disposed
    // of.
    static OSErr DescAsHandle(PIActionDescriptor descriptor, PIDescriptorHandle* handle)
    {
        PluginTestHost& h = H("ActionDescriptor->AsHandle");
        auto* d = h.FindDescriptor(descriptor);
        if (!d || !handle)
            return paramErr;
        const QByteArray bytes = h.SerializeDescriptor(d->entries);
        Handle made = h.NewHandle(int32_t(bytes.size()));
        std::memcpy(*made, bytes.constData(), size_t(bytes.size()));
        *handle = made;
        return noErr;
    }
    // The lookup for calls that work on entries: an unknown descriptor fails the test here, and
    // the caller merely returns its error.
    static PluginTestHost::HostDescriptor* Desc(PluginTestHost& h, PIActionDescriptor descriptor)
    {
        auto* d = h.FindDescriptor(descriptor);
        if (!d)
            ADD_FAILURE() << "a descriptor call on a descriptor the host did not hand out";
        return d;
    }
    // Points into the entry list, so the result is usable only until an entry is added or erased.
    static QVariant const* Find(PluginTestHost::HostDescriptor* d, DescriptorKeyID key)
    {
        for (auto& [k, v] : d->entries)
            if (k == key)
                return &v;
        return nullptr;
    }
    // The common end of the typed setters: the C++ type inside the QVariant records what kind was
    // stored, and TypeOf and Get rely on it later. Setters must therefore wrap exactly bool, int,
    // double or QString.
    static OSErr Put(PIActionDescriptor descriptor, DescriptorKeyID key, QVariant const& value, char const* name)
    {
        PluginTestHost& h = H(name);
        auto* d = Desc(h, descriptor);
        if (!d)
            return paramErr;
        for (auto& [k, v] : d->entries)
            if (k == key) {
                // Overwriting keeps the entry's position and leaves one entry per key, even when
                // the new value has another type.
                v = value;
                return noErr;
            }
        d->entries.emplace_back(key, value);
        return noErr;
    }
    static OSErr DescGetCount(PIActionDescriptor descriptor, uint32_t* count)
    {
        PluginTestHost& h = H("ActionDescriptor->GetCount");
        auto* d = Desc(h, descriptor);
        if (!d || !count)
            return paramErr;
        *count = uint32_t(d->entries.size());
        return noErr;
    }
    // Indexes run from 0 to count - 1 in insertion order. Erasing an entry moves the later ones
    // down, so a loop that erases while counting upwards would skip some.
    static OSErr DescGetKey(PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key)
    {
        PluginTestHost& h = H("ActionDescriptor->GetKey");
        auto* d = Desc(h, descriptor);
        if (!d || !key || index >= d->entries.size())
            return paramErr;
        *key = d->entries[index].first;
        return noErr;
    }
    static OSErr DescHasKey(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* has)
    {
        PluginTestHost& h = H("ActionDescriptor->HasKey");
        auto* d = Desc(h, descriptor);
        if (!d || !has)
            return paramErr;
        *has = Find(d, key) ? 1 : 0;
        return noErr;
    }
    static DescriptorTypeID TypeOf(QVariant const& v)
    {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            return typeBoolean;
        case QMetaType::Int:
            return typeInteger;
        case QMetaType::Double:
            return typeFloat;
        case QMetaType::QString:
            return typeText;
        default:
            return HostFourCC("type"); // a value kind the plug-in never reads
        }
    }
    static OSErr DescGetType(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type)
    {
        PluginTestHost& h = H("ActionDescriptor->GetType");
        auto* d = Desc(h, descriptor);
        if (!d || !type)
            return paramErr;
        // A missing key is reported differently here than by the typed getters, which return
        // paramErr for it.
        QVariant const* v = Find(d, key);
        if (!v)
            return errPlugInPropertyUndefined;
        *type = TypeOf(*v);
        return noErr;
    }
    static OSErr DescErase(PIActionDescriptor descriptor, DescriptorKeyID key)
    {
        PluginTestHost& h = H("ActionDescriptor->Erase");
        auto* d = Desc(h, descriptor);
        if (!d)
            return paramErr;
        // Erasing a key that is not there succeeds.
        std::erase_if(d->entries, [key](auto const& e) { return e.first == key; });
        return noErr;
    }
    static OSErr DescPutInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t value)
    {
        return Put(d, key, QVariant(int(value)), "ActionDescriptor->PutInteger");
    }
    static OSErr DescPutFloat(PIActionDescriptor d, DescriptorKeyID key, double value)
    {
        return Put(d, key, QVariant(value), "ActionDescriptor->PutFloat");
    }
    static OSErr DescPutBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean value)
    {
        return Put(d, key, QVariant(value != 0), "ActionDescriptor->PutBoolean");
    }
    static OSErr DescPutString(PIActionDescriptor d, DescriptorKeyID key, const char* text)
    {
        // Returns before the host is looked up, so a null text does not reach the onCallback hook.
        if (!text)
            return paramErr;
        return Put(d, key, QVariant(QString::fromLocal8Bit(text)), "ActionDescriptor->PutString");
    }
    static OSErr DescPutZString(PIActionDescriptor d, DescriptorKeyID key, ASZString z)
    {
        // The host is taken directly and not through H, because Put calls H with this same name;
        // going through it here too would run the onCallback hook twice for one call.
        PluginTestHost* h = PluginTestHost::Current();
        auto* zs = h ? h->FindZString(z) : nullptr;
        if (!zs) {
            ADD_FAILURE() << "PutZString of a text the host did not hand out";
            return paramErr;
        }
        return Put(d, key, QVariant(zs->text), "ActionDescriptor->PutZString");
    }
    // The common end of the typed getters. The stored kind has to match exactly and no conversion
    // is tried: a value put as an integer and read as a float gives paramErr, the same as a
    // missing key, and leaves the output as it was.
    template <typename T>
    static OSErr Get(PIActionDescriptor descriptor, DescriptorKeyID key, int typeId, T* out, char const* name)
    {
        PluginTestHost& h = H(name);
        auto* d = Desc(h, descriptor);
        if (!d || !out)
            return paramErr;
        QVariant const* v = Find(d, key);
        if (!v || v->metaType().id() != typeId)
            return paramErr;
        *out = v->value<T>();
        return noErr;
    }
    static OSErr DescGetInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t* value)
    {
        // Reading into a local means a null value pointer is tolerated here and merely tests that
        // the key holds an integer. The float getter passes the caller's pointer on, so there a
        // null is an error.
        int v = 0;
        OSErr e = Get<int>(d, key, QMetaType::Int, &v, "ActionDescriptor->GetInteger");
        if (e == noErr && value)
            *value = v;
        return e;
    }
    static OSErr DescGetFloat(PIActionDescriptor d, DescriptorKeyID key, double* value)
    {
        return Get<double>(d, key, QMetaType::Double, value, "ActionDescriptor->GetFloat");
    }
    static OSErr DescGetBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean* value)
    {
        bool v = false;
        OSErr e = Get<bool>(d, key, QMetaType::Bool, &v, "ActionDescriptor->GetBoolean");
        if (e == noErr && value)
            *value = v ? 1 : 0;
        return e;
    }
    // Copies the text in the local 8-bit encoding, cut to fit and terminated. A cut is not
    // reported: "abcde" with maxLength 4 arrives as "abc" with noErr.
    static OSErr DescGetString(PIActionDescriptor d, DescriptorKeyID key, char* text, uint32_t maxLength)
    {
        QString v;
        OSErr e = Get<QString>(d, key, QMetaType::QString, &v, "ActionDescriptor->GetString");
        // Keeps the getter's own error where there is one. A readable text without room for even
        // the terminator is paramErr, which also keeps maxLength - 1 below from wrapping round.
        if (e != noErr || !text || maxLength == 0)
            return e == noErr ? paramErr : e;
        const QByteArray bytes = v.toLocal8Bit();
        const size_t n = std::min<size_t>(size_t(bytes.size()), maxLength - 1);
        std::memcpy(text, bytes.constData(), n);
        text[n] = 0;
        return noErr;
    }
    // Hands out a new text with one reference on each call, so the caller has to release it even
    // when it reads the same key repeatedly.
    static OSErr DescGetZString(PIActionDescriptor d, DescriptorKeyID key, ASZString* z)
    {
        QString v;
        OSErr e = Get<QString>(d, key, QMetaType::QString, &v, "ActionDescriptor->GetZString");
        if (e != noErr || !z)
            return e == noErr ? paramErr : e;
        *z = reinterpret_cast<ASZString>(PluginTestHost::Current()->NewZString(v));
        return noErr;
    }

    // Handle suite.
    static void SuiteSetLock(Handle handle, Boolean lock, Ptr* address, Boolean* oldLock)
    {
        PluginTestHost& h = H("HandleSuite->SetLock");
        // An unknown handle leaves both outputs unwritten; callers need to initialise them.
        auto* b = h.FindHandle(handle);
        if (!b)
            return;
        // Read before the flag changes, so the caller can later restore the state it found.
        if (oldLock)
            *oldLock = b->locked;
        b->locked = lock != 0;
        // Unlocking returns a null address, so the caller does not go on using a pointer that a
        // resize could invalidate.
        if (address)
            *address = lock ? b->master : nullptr;
    }

    // ZStrings.
    static SPErr ZMakeFromUnicode(const ASUnicode* units, size_t count, ASZString* z)
    {
        PluginTestHost& h = H("ZString->MakeFromUnicode");
        // A null pointer is accepted for an empty text, where there are no units to read.
        if (!z || (!units && count != 0))
            return kSPSuiteNotFoundError;
        *z = reinterpret_cast<ASZString>(
            h.NewZString(QString::fromUtf16(reinterpret_cast<char16_t const*>(units), qsizetype(count))));
        return kSPNoError;
    }
    static PluginTestHost::HostZString* Z(PluginTestHost& h, ASZString z)
    {
        auto* zs = h.FindZString(z);
        if (!zs)
            ADD_FAILURE() << "a text call on a text the host did not hand out (or already released)";
        return zs;
    }
    static SPErr ZAddRef(ASZString z)
    {
        PluginTestHost& h = H("ZString->AddRef");
        auto* zs = Z(h, z);
        if (!zs)
            return kSPSuiteNotFoundError;
        ++zs->references;
        return kSPNoError;
    }
    static SPErr ZRelease(ASZString z)
    {
        PluginTestHost& h = H("ZString->Release");
        auto* zs = Z(h, z);
        if (!zs)
            return kSPSuiteNotFoundError;
        // The text is destroyed with its last reference, and a further release then finds nothing
        // and fails the test.
        if (--zs->references == 0)
            h.zstrings.erase(z);
        return kSPNoError;
    }
    // Includes the terminator, so the result can be used directly as the buffer size for
    // AsUnicodeCString: "abc" gives 4.
    static SPErr ZLength(ASZString z, uint32_t* length)
    {
        PluginTestHost& h = H("ZString->LengthAsUnicodeCString");
        auto* zs = Z(h, z);
        if (!zs || !length)
            return kSPSuiteNotFoundError;
        *length = uint32_t(zs->text.size() + 1);
        return kSPNoError;
    }
    // Sizes count UTF-16 units, not bytes. For "abc" and a size of 3, the call is refused when
    // check is set; otherwise it writes "ab" and a terminator.
    static SPErr ZAsUnicode(ASZString z, ASUnicode* buffer, uint32_t size, Boolean check)
    {
        PluginTestHost& h = H("ZString->AsUnicodeCString");
        auto* zs = Z(h, z);
        if (!zs || !buffer || size == 0)
            return kSPSuiteNotFoundError;
        const uint32_t needed = uint32_t(zs->text.size() + 1);
        if (check && size < needed)
            return kSPSuiteNotFoundError;
        // Both sides leave out the terminator, which is added separately, so the write ends within
        // the buffer even when the text is cut.
        const uint32_t n = std::min(needed - 1, size - 1);
        std::memcpy(buffer, zs->text.utf16(), n * sizeof(ASUnicode));
        buffer[n] = 0;
        return kSPNoError;
    }
};

namespace {

// These tables are filled by position, so their order must follow the structures' declarations.
// They hold no host state and can serve one host after another.
PSDescriptorRegistryProcs registrySuite = {&PluginTestHostCallbacks::RegistryRegister,
                                           &PluginTestHostCallbacks::RegistryErase,
                                           &PluginTestHostCallbacks::RegistryGet};
PSActionDescriptorProcs descriptorSuite = {
    &PluginTestHostCallbacks::DescMake,       &PluginTestHostCallbacks::DescFree,
    &PluginTestHostCallbacks::DescHandleToDescriptor, &PluginTestHostCallbacks::DescAsHandle,
    &PluginTestHostCallbacks::DescGetCount,   &PluginTestHostCallbacks::DescGetKey,
    &PluginTestHostCallbacks::DescHasKey,     &PluginTestHostCallbacks::DescGetType,
    &PluginTestHostCallbacks::DescErase,      &PluginTestHostCallbacks::DescPutInteger,
    &PluginTestHostCallbacks::DescPutFloat,   &PluginTestHostCallbacks::DescPutBoolean,
    &PluginTestHostCallbacks::DescPutString,  &PluginTestHostCallbacks::DescPutZString,
    &PluginTestHostCallbacks::DescGetInteger, &PluginTestHostCallbacks::DescGetFloat,
    &PluginTestHostCallbacks::DescGetBoolean, &PluginTestHostCallbacks::DescGetString,
    &PluginTestHostCallbacks::DescGetZString};
PSHandleSuite2 handleSuite = {&PluginTestHostCallbacks::HandleNew, &PluginTestHostCallbacks::HandleDispose,
                              &PluginTestHostCallbacks::SuiteSetLock, &PluginTestHostCallbacks::HandleGetSize,
                              &PluginTestHostCallbacks::HandleSetSize};
// AddRef and Release have the same signature; swapping them would compile and corrupt the
// reference counts.
ASZStringSuite zstringSuite = {&PluginTestHostCallbacks::ZMakeFromUnicode, &PluginTestHostCallbacks::ZAddRef,
                               &PluginTestHostCallbacks::ZRelease, &PluginTestHostCallbacks::ZLength,
                               &PluginTestHostCallbacks::ZAsUnicode};
// Suites whose functions the plug-in never calls: an address is all it gets.
struct OpaqueSuite
{
    void* functions[4] = {};
};
OpaqueSuite channelPortsSuite;
OpaqueSuite colorSpaceSuite;

struct SuiteEntry
{
    const char* name;
    int32_t version;
    const void* suite;
};
// A suite is found by exact name and version, so asking for another version fails just as an
// unknown name does. The two opaque suites can be acquired and released, but have no functions
// behind them.
const SuiteEntry kSuites[] = {
    {kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, &channelPortsSuite},
    {kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion, &registrySuite},
    {kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, &descriptorSuite},
    {kPSHandleSuite, kPSHandleSuiteVersion2, &handleSuite},
    {kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, &colorSpaceSuite},
    {kASZStringSuite, kASZStringSuiteVersion1, &zstringSuite},
};

} // namespace

// Defined after the tables because it searches them. Each success raises two counts: acquisitions
// by name, which do not go down, and suites held by name and version, which ReleaseSuite lowers
// again.
SPErr PluginTestHostCallbacks::AcquireSuite(const char* name, int32_t version, const void** suite)
{
    PluginTestHost& h = H("sSPBasic->AcquireSuite");
    if (!name || !suite)
        return kSPSuiteNotFoundError;
    *suite = nullptr;
    // Refusal goes by name alone and covers every version, letting a test play a host that lacks
    // the suite.
    if (h.refusedSuites.count(name))
        return kSPSuiteNotFoundError;
    for (auto const& entry : kSuites) {
        if (std::strcmp(entry.name, name) == 0 && entry.version == version) {
            *suite = entry.suite;
            ++h.suiteAcquisitions[name];
            ++h.suitesHeld[std::string(name) + "/" + std::to_string(version)];
            return kSPNoError;
        }
    }
    return kSPSuiteNotFoundError;
}

// ---------------------------------------------------------------------------
// The host

PluginTestHost* PluginTestHost::Current()
{
    return currentHost;
}

// The record gets pointers to this object's own members, and the static callbacks find it by
// address, so a host has to stay where it was constructed. The thread that constructs it is the
// one on which callbacks are expected.
PluginTestHost::PluginTestHost() : mainThread(std::this_thread::get_id())
{
    if (currentHost)
        ADD_FAILURE() << "two test hosts at once";
    currentHost = this;
    // Starts with every pair of the three spaces allowed; removing a pair from the set makes
    // HostConvert refuse it. HSB is not in the set, as it is accepted as a source regardless.
    for (int s : {plugIncolorServicesRGBSpace, plugIncolorServicesGraySpace, plugIncolorServicesCMYKSpace})
        for (int r : {plugIncolorServicesRGBSpace, plugIncolorServicesGraySpace, plugIncolorServicesCMYKSpace})
            conversions.insert({s, r});

    // The second number matches the five functions that follow and has to change with them. Unlock
    // and free share a signature, so the compiler would not notice if they were swapped.
    bufferProcs = BufferProcs{2,
                              5,
                              &PluginTestHostCallbacks::BufferAllocate,
                              &PluginTestHostCallbacks::BufferLock,
                              &PluginTestHostCallbacks::BufferUnlock,
                              &PluginTestHostCallbacks::BufferFree,
                              &PluginTestHostCallbacks::BufferSpace};
    handleProcs = HandleProcs{1,
                              6,
                              &PluginTestHostCallbacks::HandleNew,
                              &PluginTestHostCallbacks::HandleDispose,
                              &PluginTestHostCallbacks::HandleGetSize,
                              &PluginTestHostCallbacks::HandleSetSize,
                              &PluginTestHostCallbacks::HandleLock,
                              &PluginTestHostCallbacks::HandleUnlock};
    propertyProcs =
        PropertyProcs{1, 2, &PluginTestHostCallbacks::GetProperty, &PluginTestHostCallbacks::SetProperty};
    basicSuite = SPBasicSuite{&PluginTestHostCallbacks::AcquireSuite, &PluginTestHostCallbacks::ReleaseSuite};

    record.hostSig = kPhotoshopSignature;
    record.sSPBasic = &basicSuite;
    record.maxSpace = 1 << 30;
    record.bufferSpace = 1 << 24;
    // Rates are 16.16 fixed point: 1 << 16 means full resolution, and AdvanceState recovers the
    // whole number by shifting right by 16.
    record.inputRate = record.maskRate = 1 << 16;
    record.abortProc = &PluginTestHostCallbacks::Abort;
    record.progressProc = &PluginTestHostCallbacks::Progress;
    record.advanceState = &PluginTestHostCallbacks::AdvanceState;
    record.colorServices = &PluginTestHostCallbacks::ColorServices;
    record.displayPixels = &PluginTestHostCallbacks::DisplayPixels;
    record.bufferProcs = &bufferProcs;
    record.handleProcs = &handleProcs;
    record.propertyProcs = &propertyProcs;
    record.bigDocumentData = &bigDocument;
    record.foreground = FilterColor16{0, 0, 0, 0xFFFF};
    record.background = FilterColor16{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    SetHostVersion(0xD0000);
}

PluginTestHost::~PluginTestHost()
{
    // The pending timer's callback captures this host. Deleting its context object cancels it, so
    // it cannot fire on a destroyed host while the application lives on.
    delete modalDriver.data();
    currentHost = nullptr;
}

// Reports the call but lets it go ahead, so one wrong thread does not hide what happens
// afterwards.
void PluginTestHost::CheckThread(char const* callback)
{
    if (std::this_thread::get_id() != mainThread) {
        ++foreignThreadCalls;
        ADD_FAILURE() << callback << " called on a thread other than the host's";
    }
}

bool PluginTestHost::Load(QString const& path)
{
    // Loaded once per process and never unloaded: the plug-in holds Qt,
    // which cannot be unloaded.
    static std::mutex mutex;
    struct Module
    {
        VorlenEntryPointProc entry;
        PortPixelsProc portPixels;
    };
    static std::map<std::string, Module> loaded;
    std::lock_guard lock(mutex);
    const std::string key = path.toStdString();
    auto it = loaded.find(key);
    if (it == loaded.end()) {
        // RTLD_NOW makes unresolved symbols fail here, with a message, and not in the middle of a
        // test. RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
        void* module = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            ADD_FAILURE() << "dlopen " << key << ": " << dlerror();
            return false;
        }
        auto proc = reinterpret_cast<VorlenEntryPointProc>(dlsym(module, kVorlenEntryPointName));
        if (!proc) {
            ADD_FAILURE() << key << " exports no " << kVorlenEntryPointName;
            return false;
        }
        // Only the plug-in for 32-bit hosts has a current port.
        auto portPixels = reinterpret_cast<PortPixelsProc>(dlsym(module, kVorlenCurrentPortPixelsName));
        it = loaded.emplace(key, Module{proc, portPixels}).first;
    }
    entry = it->second.entry;
    currentPortPixels = it->second.portPixels;
    return true;
}

// One round trip into the plug-in, followed by the checks that hold after every selector: no suite
// may still be held, and the handles left in the record must be live ones. A plug-in that disposes
// of its parameters without clearing the field is caught here.
int16_t PluginTestHost::Call(int16_t selector)
{
    if (!entry) {
        ADD_FAILURE() << "no plug-in loaded";
        return resultUnwritten;
    }
    StartModalDriver();
    // Keeps its starting value if the plug-in returns without writing a result, so that case can
    // be told from a success of 0.
    int16_t result = resultUnwritten;
    entry(selector, &record, &dataSlot, &result);
    // Output handed out at the last advance is taken when the call returns.
    CommitOutput();
    for (auto const& [name, count] : suitesHeld)
        if (count != 0)
            ADD_FAILURE() << "suite " << name << " still held after selector " << selector;
    // What the record holds when the call returns must be the host's own.
    if (record.parameters && !FindHandle(record.parameters))
        ADD_FAILURE() << "the record's parameters are no live host handle after selector " << selector;
    if (HasDescriptorHandle() && !FindHandle(record.descriptorParameters->descriptor))
        ADD_FAILURE() << "the record's descriptor is no live host handle after selector " << selector;
    // Repeated because the plug-in may have created its application during the call; before it
    // there was nothing to attach the driver to. If the driver already runs, this does nothing.
    StartModalDriver();
    return result;
}

// The first non-zero result in calling order. Finish counts only when everything before it
// succeeded, so an error it returns does not hide the earlier one.
int16_t PluginTestHost::RunResults::Final() const
{
    for (int16_t r : {parameters, prepare, start})
        if (r != 0)
            return r;
    for (int16_t r : continues)
        if (r != 0)
            return r;
    return finish;
}

// Plays the editor's sequence: parameters if wanted, prepare, start, then advance and continue
// while the plug-in asks for data, and finish. An error up to and including start ends the run
// without finish. Once start has succeeded, finish is called even after a failed continue or
// advance.
PluginTestHost::RunResults PluginTestHost::Run(RunOptions const& options)
{
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    // Stored before the first call, because the modal driver reads these options from a timer
    // while the plug-in is still inside its call.
    dialogOptions = options;
    RunResults results;
    auto t = Clock::now();
    if (options.callParameters) {
        results.parameters = Call(filterSelectorParameters);
        if (results.parameters != 0)
            return results;
    }
    results.prepare = Call(filterSelectorPrepare);
    results.setupSeconds = since(t);
    if (results.prepare != 0)
        return results;
    t = Clock::now();
    results.start = Call(filterSelectorStart);
    results.startSeconds = since(t);
    if (results.start != 0)
        return results;
    // A request is any non-empty rectangle in the record. Served rectangles stay there, clipped,
    // so the plug-in has to empty all three to end the loop.
    auto asks = [this] {
        return !Empty(RequestRect(record.inRect, Using32Bit() ? &bigDocument.inRect32 : nullptr)) ||
               !Empty(RequestRect(record.outRect, Using32Bit() ? &bigDocument.outRect32 : nullptr)) ||
               !Empty(RequestRect(record.maskRect, Using32Bit() ? &bigDocument.maskRect32 : nullptr));
    };
    t = Clock::now();
    // The limit keeps a plug-in that does not clear its rectangles from hanging the test; after
    // 1000 rounds the run goes on to finish.
    for (int i = 0; i < 1000 && asks(); ++i) {
        // The editor serves the request before each Continue.
        if (AdvanceState() != noErr)
            break;
        results.continues.push_back(Call(filterSelectorContinue));
        if (results.continues.back() != 0)
            break;
    }
    results.continueSeconds = since(t);
    t = Clock::now();
    results.finish = Call(filterSelectorFinish);
    results.finishCalled = true;
    // Withdraws the blocks and clears the record's data pointers, so the next run does not start
    // with the last one's.
    ReleaseDelivered();
    results.finishSeconds = since(t);
    return results;
}

// --- Modal windows ----------------------------------------------------------

void PluginTestHost::StartModalDriver()
{
    // A chain of single-shot timers owned by an object inside the plug-in's
    // application; it ends with the application.
    if (!QCoreApplication::instance() || modalDriver)
        return;
    modalDriver = new QObject(QCoreApplication::instance());
    DriveModalWindows();
}

// Looks once for a modal window, answers it and arms the next look. It works while the plug-in is
// blocked in a dialog because that dialog's nested event loop also delivers the timers.
void PluginTestHost::DriveModalWindows()
{
    QObject* driver = modalDriver.data();
    if (!driver)
        return;
    if (auto* modal = QApplication::activeModalWidget()) {
        // For a reviewer: VORLEN_TEST_HOST_GRAB_DIR keeps a picture of every
        // window the host answers.
        const QString grabs = qEnvironmentVariable("VORLEN_TEST_HOST_GRAB_DIR");
        if (!grabs.isEmpty() && modal->isVisible())
            modal->grab().save(QStringLiteral("%1/modal-%2.png").arg(grabs).arg(++grabbed));
        // Tested first because a message box is a QDialog as well; the other order would treat it
        // as a plug-in dialog and apply the dialog options to it.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messagesShown << box->text();
            box->done(QMessageBox::Ok);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialogsShown << dialog->windowTitle();
            // Runs before the answer, so a test can change the controls and have accept take them
            // over.
            if (dialogOptions.onDialog)
                dialogOptions.onDialog(*dialog);
            if (dialogOptions.dialog == DialogAnswer::Accept)
                dialog->accept();
            else
                dialog->reject();
        }
    }
    // Armed after the answer and not before. While onDialog runs no timer is pending, so it must
    // not wait on another modal window: nothing would answer that one.
    QTimer::singleShot(5, driver, [this] { DriveModalWindows(); });
}

// --- Document ---------------------------------------------------------------

PluginTestHost::Document PluginTestHost::MakeDocument(int width, int height, int16_t depth, int colourPlanes,
                                                      bool transparency,
                                                      std::function<double(int, int, int)> const& value)
{
    Document d;
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.colourPlanes = int16_t(colourPlanes);
    d.transparency = transparency;
    // One colour plane means grey and any other number RGB; the depth then picks the 8-, 16- or
    // 32-bit variant, with 8 as the fallback.
    d.imageMode = colourPlanes == 1 ? (depth == 16 ? plugInModeGray16 : depth == 32 ? plugInModeGray32
                                                                                     : plugInModeGrayScale)
                                    : (depth == 16 ? plugInModeRGB48 : depth == 32 ? plugInModeRGB96
                                                                                   : plugInModeRGBColor);
    const int planes = d.Planes();
    const int bps = d.BytesPerSample();
    d.samples.resize(size_t(width) * height * planes * bps);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int p = 0; p < planes; ++p) {
                // Samples are interleaved by pixel, row by row without padding. Sample, SampleAt,
                // CommitOutput and AdvanceState repeat this formula and must change together with
                // it.
                uint8_t* s = d.samples.data() + ((size_t(y) * width + x) * planes + p) * bps;
                const double v = value(x, y, p);
                if (bps == 1) {
                    *s = uint8_t(std::clamp(std::lround(v), 0L, 255L));
                } else if (bps == 2) {
                    // Full scale at 16 bits is 32768, not 65535, so a value of 40000 is stored as
                    // 32768. Rounding goes to the nearest integer, halves away from zero. The
                    // 32-bit case below stores the value without rounding or limits.
                    const uint16_t w = uint16_t(std::clamp(std::lround(v), 0L, 32768L));
                    std::memcpy(s, &w, 2);
                } else {
                    const float f = float(v);
                    std::memcpy(s, &f, 4);
                }
            }
    return d;
}

void PluginTestHost::SetDocument(Document const& d)
{
    document = d;
    // The output starts as a copy of the input, so pixels and planes the plug-in does not write
    // read back as their original values.
    output = d.samples;
    UpdateRecordFromDocument();
}

// Describes the document twice: clamped in the 16-bit fields and exactly in the 32-bit ones. A
// 40000-pixel width reads as 32767 in imageSize but 40000 in imageSize32. Changes made to the
// document directly reach the record only when this runs again.
void PluginTestHost::UpdateRecordFromDocument()
{
    const Document& d = document;
    record.imageMode = d.imageMode;
    record.depth = d.depth;
    record.planes = int16_t(d.Planes());
    // Zero means the document is the whole image; other values describe a larger image of which it
    // is a part.
    const int32_t wholeW = d.wholeWidth ? d.wholeWidth : d.width;
    const int32_t wholeH = d.wholeHeight ? d.wholeHeight : d.height;
    record.imageSize = Point16{Clamp16(d.height), Clamp16(d.width)};
    record.wholeSize = Point16{Clamp16(wholeH), Clamp16(wholeW)};
    bigDocument.imageSize32 = VPoint{d.height, d.width};
    bigDocument.wholeSize32 = VPoint{wholeH, wholeW};

    VRect filter{0, 0, d.height, d.width};
    const bool selection = !d.selection.empty();
    if (selection) {
        // Starts inverted, so the first selected pixel sets all four edges. A lone pixel at x 3, y
        // 4 gives top 4, left 3, bottom 5, right 4, as bottom and right lie one past the pixel.
        VRect box{d.height, d.width, 0, 0};
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                if (d.selection[size_t(y) * d.width + x]) {
                    box.top = std::min(box.top, y);
                    box.left = std::min(box.left, x);
                    box.bottom = std::max(box.bottom, y + 1);
                    box.right = std::max(box.right, x + 1);
                }
        // A selection with no pixel chosen leaves the box inverted and becomes an all-zero filter
        // rectangle, though haveMask is still set because a mask exists.
        filter = Empty(box) ? VRect{0, 0, 0, 0} : box;
    }
    bigDocument.filterRect32 = filter;
    record.filterRect = Rect16{Clamp16(filter.top), Clamp16(filter.left), Clamp16(filter.bottom),
                               Clamp16(filter.right)};
    record.haveMask = selection ? 1 : 0;
    record.filterCase = d.transparency ? (selection ? filterCaseEditableTransparencyWithSelection
                                                    : filterCaseEditableTransparencyNoSelection)
                                       : (selection ? filterCaseFlatImageWithSelection
                                                    : filterCaseFlatImageNoSelection);
    record.isFloating = 0;
    record.autoMask = 1;
    record.inLayerPlanes = record.outLayerPlanes = d.colourPlanes;
    record.inTransparencyMask = record.outTransparencyMask = d.transparency ? 1 : 0;
    record.inNonLayerPlanes = record.outNonLayerPlanes = d.nonLayerPlanes;
    record.inLayerMasks = record.outLayerMasks = 0;
    record.inInvertedLayerMasks = record.outInvertedLayerMasks = 0;
}

// Coordinates are not checked and must lie inside the document. For 4 pixels a row, 3 planes and
// 16 bits, x 1, y 2, plane 2 is sample (2 * 4 + 1) * 3 + 2 = 29 and starts at byte 58.
double PluginTestHost::Document::Sample(int x, int y, int plane) const
{
    const int bps = BytesPerSample();
    uint8_t const* s = samples.data() + ((size_t(y) * width + x) * Planes() + plane) * bps;
    if (bps == 1)
        return *s;
    if (bps == 2) {
        uint16_t w;
        // Copied byte by byte because the vector holds bytes, and reading them through a pointer
        // to a wider type would break the aliasing rules.
        std::memcpy(&w, s, 2);
        return w;
    }
    float f;
    std::memcpy(&f, s, 4);
    return f;
}

double PluginTestHost::SampleAt(std::vector<uint8_t> const& data, int x, int y, int plane) const
{
    // Takes the layout from the current document, so the data passed in must have that document's
    // size, planes and depth.
    const int planes = document.Planes();
    const int bps = document.BytesPerSample();
    uint8_t const* s = data.data() + ((size_t(y) * document.width + x) * planes + plane) * bps;
    if (bps == 1)
        return *s;
    if (bps == 2) {
        uint16_t w;
        std::memcpy(&w, s, 2);
        return w;
    }
    float f;
    std::memcpy(&f, s, 4);
    return f;
}

double PluginTestHost::InputSample(int x, int y, int plane) const
{
    return SampleAt(document.samples, x, y, plane);
}

double PluginTestHost::OutputSample(int x, int y, int plane) const
{
    return SampleAt(output, x, y, plane);
}

void PluginTestHost::RemoveBigDocumentData()
{
    // Turns this into a host without 32-bit coordinates: Using32Bit is then false and requests are
    // read from the 16-bit rectangles.
    record.bigDocumentData = nullptr;
}

// --- Requests ---------------------------------------------------------------

bool PluginTestHost::Using32Bit() const
{
    // The plug-in decides by setting this flag in the host's structure. It is read afresh for each
    // request, so it may change between calls.
    return record.bigDocumentData && record.bigDocumentData->PluginUsing32BitCoordinates;
}

VRect PluginTestHost::RequestRect(Rect16 const& small, VRect const* big) const
{
    if (big)
        return *big;
    return VRect{small.top, small.left, small.bottom, small.right};
}

void PluginTestHost::SetDeliveredRect(Rect16& small, VRect* big, VRect const& r)
{
    // When 32-bit coordinates are in use both forms are written, so the small rectangle follows
    // the large one, clamped where it does not fit.
    if (big)
        *big = r;
    small = Rect16{Clamp16(r.top), Clamp16(r.left), Clamp16(r.bottom), Clamp16(r.right)};
}

void PluginTestHost::FailAdvance(int n, OSErr error)
{
    // Counted from now, with 1 for the next advance: after three advances, FailAdvance(2) stores
    // key 5. The failing advance is itself recorded and counted.
    advanceFailures[int(advances.size()) + n] = error;
}

// Merges the delivered output block into the document's output. Nothing happens when no block is
// out or its rectangle was already emptied, so calling it both after each plug-in call and before
// each advance is harmless.
void PluginTestHost::CommitOutput()
{
    if (!delivered || Empty(delivered->outRect) || delivered->out.empty())
        return;
    const Document& d = document;
    const int planes = d.Planes();
    const int bps = d.BytesPerSample();
    const int count = delivered->outHi - delivered->outLo + 1;
    const VRect& r = delivered->outRect;
    for (int y = r.top; y < r.bottom; ++y) {
        // The delivered range was checked to lie within the document's planes, so an equal count
        // means it starts at plane 0 and whole rows can be copied. The padding at the end of a
        // delivered row is left out.
        if (count == planes) {
            std::memcpy(output.data() + (size_t(y) * d.width + size_t(r.left)) * planes * bps,
                        delivered->out.data() + size_t(y - r.top) * delivered->outRowBytes,
                        size_t(r.right - r.left) * count * bps);
            continue;
        }
        for (int x = r.left; x < r.right; ++x) {
            uint8_t const* from = delivered->out.data() + size_t(y - r.top) * delivered->outRowBytes +
                                  size_t(x - r.left) * count * bps;
            // For a partial range only these planes are written and their neighbours keep their
            // values: with outLo and outHi both 1 in a four-plane document, one sample in four
            // changes.
            uint8_t* to = output.data() + ((size_t(y) * d.width + x) * planes + delivered->outLo) * bps;
            std::memcpy(to, from, size_t(count) * bps);
        }
    }
    // Taken once.
    delivered->outRect = VRect{0, 0, 0, 0};
}

void PluginTestHost::ReleaseDelivered()
{
    // Must come before the reset, which destroys the block that still holds the plug-in's output.
    CommitOutput();
    delivered.reset();
    record.inData = record.outData = record.maskData = nullptr;
    record.inRowBytes = record.outRowBytes = record.maskRowBytes = 0;
}

OSErr PluginTestHost::AdvanceState()
{
    // Comes first so that output written so far is merged before new blocks are cut; an output
    // block over the same area then shows the earlier writes. Input is cut from the untouched
    // document and does not show them.
    ReleaseDelivered();
    const bool big = Using32Bit();
    Advance a{};
    a.inRect = RequestRect(record.inRect, big ? &bigDocument.inRect32 : nullptr);
    a.outRect = RequestRect(record.outRect, big ? &bigDocument.outRect32 : nullptr);
    a.maskRect = RequestRect(record.maskRect, big ? &bigDocument.maskRect32 : nullptr);
    a.inLoPlane = record.inLoPlane;
    a.inHiPlane = record.inHiPlane;
    a.outLoPlane = record.outLoPlane;
    a.outHiPlane = record.outHiPlane;
    // Drops the fraction of the 16.16 rate, so 1.5 acts as 1 and anything below 1 becomes 0, which
    // is refused further down.
    a.inputRate = record.inputRate >> 16;
    a.maskRate = record.maskRate >> 16;
    advances.push_back(a);
    // The request was recorded just before, so the size is this advance's number counted from one.
    // On a forced error no data is handed out.
    auto failure = advanceFailures.find(int(advances.size()));
    if (failure != advanceFailures.end())
        return failure->second;

    const Document& d = document;
    const int planes = d.Planes();
    const int bps = d.BytesPerSample();
    auto block = std::make_unique<Delivered>();

    if (!Empty(a.inRect)) {
        if (a.inLoPlane < 0 || a.inHiPlane < a.inLoPlane || a.inHiPlane >= planes || a.inputRate < 1)
            return paramErr;
        const int rate = a.inputRate;
        // The rectangle is in reduced coordinates, so the limits shrink with the rate: at rate 2 a
        // 101-pixel width offers 50 columns, and column x is read from document pixel 2 * x. This
        // is plain picking of pixels, without averaging.
        const VRect r = Intersect(a.inRect, VRect{0, 0, d.height / rate, d.width / rate});
        const int count = a.inHiPlane - a.inLoPlane + 1;
        // Rows are wider than their samples, so the plug-in has to step by the row bytes it is
        // given: 10 pixels of 3 planes at 2 bytes make 60, plus 12 of padding, 72 in all.
        const int32_t rowBytes = (r.right - r.left) * count * bps + kRowPadding;
        // The additional byte keeps the vector non-empty when the clipped area has no rows, so the
        // data pointer handed out is still not null.
        block->in.assign(size_t(std::max(0, r.bottom - r.top)) * rowBytes + 1, kPaddingByte);
        for (int y = r.top; y < r.bottom; ++y) {
            if (rate == 1 && count == planes) {
                // Every plane at full resolution: the row as it is.
                std::memcpy(block->in.data() + size_t(y - r.top) * rowBytes,
                            d.samples.data() + (size_t(y) * d.width + size_t(r.left)) * planes * bps,
                            size_t(r.right - r.left) * count * bps);
                continue;
            }
            for (int x = r.left; x < r.right; ++x)
                std::memcpy(block->in.data() + size_t(y - r.top) * rowBytes + size_t(x - r.left) * count * bps,
                            d.samples.data() +
                                ((size_t(y) * rate * d.width + size_t(x) * rate) * planes + a.inLoPlane) * bps,
                            size_t(count) * bps);
        }
        record.inData = block->in.data();
        record.inRowBytes = rowBytes;
        // Writes the clipped rectangle back, so the plug-in must read the record after the advance
        // to learn which area it really got.
        SetDeliveredRect(record.inRect, big ? &bigDocument.inRect32 : nullptr, r);
    }
    if (!Empty(a.outRect)) {
        if (a.outLoPlane < 0 || a.outHiPlane < a.outLoPlane || a.outHiPlane >= planes)
            return paramErr;
        const VRect r = Intersect(a.outRect, VRect{0, 0, d.height, d.width});
        const int count = a.outHiPlane - a.outLoPlane + 1;
        const int32_t rowBytes = (r.right - r.left) * count * bps + kRowPadding;
        block->out.assign(size_t(std::max(0, r.bottom - r.top)) * rowBytes + 1, kPaddingByte);
        for (int y = r.top; y < r.bottom; ++y) {
            // The block is filled with the current output and not left blank, since all of it is
            // copied back later; pixels the plug-in leaves alone thus keep their values.
            if (count == planes) {
                std::memcpy(block->out.data() + size_t(y - r.top) * rowBytes,
                            output.data() + (size_t(y) * d.width + size_t(r.left)) * planes * bps,
                            size_t(r.right - r.left) * count * bps);
                continue;
            }
            for (int x = r.left; x < r.right; ++x)
                std::memcpy(block->out.data() + size_t(y - r.top) * rowBytes + size_t(x - r.left) * count * bps,
                            output.data() + ((size_t(y) * d.width + x) * planes + a.outLoPlane) * bps,
                            size_t(count) * bps);
        }
        record.outData = block->out.data();
        record.outRowBytes = rowBytes;
        // Remembered in the block because the plug-in may change the record's rectangle and planes
        // for its next request before this output is copied back.
        block->outRect = r;
        block->outLo = a.outLoPlane;
        block->outHi = a.outHiPlane;
        block->outRowBytes = rowBytes;
        SetDeliveredRect(record.outRect, big ? &bigDocument.outRect32 : nullptr, r);
    }
    // A mask request on a document without a selection is skipped without an error: the mask
    // pointer stays null and the requested rectangle is not altered.
    if (!Empty(a.maskRect) && !d.selection.empty()) {
        if (a.maskRate < 1)
            return paramErr;
        const int rate = a.maskRate;
        const VRect r = Intersect(a.maskRect, VRect{0, 0, d.height / rate, d.width / rate});
        const int32_t rowBytes = (r.right - r.left) + kRowPadding;
        block->mask.assign(size_t(std::max(0, r.bottom - r.top)) * rowBytes + 1, kPaddingByte);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                block->mask[size_t(y - r.top) * rowBytes + size_t(x - r.left)] =
                    d.selection[size_t(y) * rate * d.width + size_t(x) * rate];
        record.maskData = block->mask.data();
        record.maskRowBytes = rowBytes;
        SetDeliveredRect(record.maskRect, big ? &bigDocument.maskRect32 : nullptr, r);
    }
    // Taken over only when every part was served. Moving the owner does not move the blocks, so
    // the pointers already stored in the record stay valid.
    delivered = std::move(block);
    return noErr;
}

// --- Properties ---------------------------------------------------------------

void PluginTestHost::SetDocumentName(QString const& name)
{
    std::vector<ASUnicode> units(name.utf16(), name.utf16() + name.size());
    // The terminator is part of what the property hands out. SetDocumentNameUnits adds none of its
    // own, so its caller has to supply it.
    units.push_back(0);
    SetDocumentNameUnits(units);
}

void PluginTestHost::SetDocumentNameUnits(std::vector<ASUnicode> const& unitsWithTerminator)
{
    documentName = std::make_unique<std::vector<ASUnicode>>(unitsWithTerminator);
}

// --- Handles ------------------------------------------------------------------

Handle PluginTestHost::NewHandle(int32_t size)
{
    // Gives null for a negative size. Size 0 gives a live handle whose master pointer is null, so
    // callers must not copy through it without checking.
    if (size < 0)
        return nullptr;
    auto block = std::make_unique<HandleBlock>();
    // Non-zero filler, so bytes the plug-in forgets to write are not taken for zeros.
    block->bytes.assign(size_t(size), char(0xCD));
    block->master = block->bytes.empty() ? nullptr : block->bytes.data();
    // Taken from the heap block and not from the local owner, so it stays valid once the block
    // moves into the map.
    Handle h = &block->master;
    handles.emplace(h, std::move(block));
    return h;
}

// Compares the handle's value without following it, so null, stale and foreign handles can be
// passed and give null.
PluginTestHost::HandleBlock* PluginTestHost::FindHandle(Handle h) const
{
    auto it = handles.find(h);
    return it == handles.end() ? nullptr : it->second.get();
}

void PluginTestHost::DisposeHandle(Handle h)
{
    // Disposing of null is accepted in silence; any other handle that is not registered fails the
    // test.
    if (!h)
        return;
    if (!handles.erase(h))
        ADD_FAILURE() << "disposal of a handle the host did not hand out (or already disposed of)";
}

int PluginTestHost::LeakedHandles() const
{
    int n = 0;
    for (auto const& [h, block] : handles) {
        // Handles the record still refers to were passed back to the host as the plug-in's saved
        // settings, and are its property rather than leaks.
        if (h == record.parameters)
            continue;
        if (record.descriptorParameters && h == record.descriptorParameters->descriptor)
            continue;
        ++n;
    }
    return n;
}

void PluginTestHost::SetParameterBlock(QByteArray const& bytes)
{
    // Releases the previous block first; overwriting the field alone would leave that handle
    // registered and counted as a leak.
    ClearParameterBlock();
    Handle h = NewHandle(int32_t(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(*h, bytes.constData(), size_t(bytes.size()));
    record.parameters = h;
}

// Leaves a live handle of size 0, whose master pointer is null. That is a different state from a
// record with no parameters at all, and the plug-in has to cope with both.
void PluginTestHost::SetPurgedParameterBlock()
{
    ClearParameterBlock();
    Handle h = NewHandle(0);
    record.parameters = h;
}

void PluginTestHost::ClearParameterBlock()
{
    if (record.parameters) {
        // Erases directly and not through DisposeHandle, so a handle the plug-in already disposed
        // of does not fail the test a second time here.
        handles.erase(record.parameters);
        record.parameters = nullptr;
    }
}

QByteArray PluginTestHost::ParameterBlock() const
{
    if (!record.parameters)
        return QByteArray();
    auto* b = FindHandle(record.parameters);
    if (!b) {
        ADD_FAILURE() << "the record's parameters are no host handle";
        return QByteArray();
    }
    // A deep copy, so it stays valid when the handle is resized or disposed of. An empty block and
    // an absent one both come back as an empty array.
    return QByteArray(b->bytes.data(), qsizetype(b->bytes.size()));
}

// --- Descriptors --------------------------------------------------------------

QByteArray PluginTestHost::SerializeDescriptor(DescriptorEntries const& entries) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The layout is a marker and the entry count, followed by key and value pairs in order.
    // QVariant writes its type along with the value, so an integer comes back as an integer and
    // the getters' exact type check still holds.
    out << quint32(HostFourCC("PTHD")) << quint32(entries.size());
    for (auto const& [key, value] : entries)
        out << quint32(key) << value;
    return bytes;
}

bool PluginTestHost::ParseDescriptor(QByteArray const& bytes, DescriptorEntries& entries) const
{
    QDataStream in(bytes);
    quint32 magic = 0, count = 0;
    in >> magic >> count;
    // The marker rejects bytes that are no descriptor, and the limit keeps a damaged count from
    // driving a huge loop.
    if (magic != HostFourCC("PTHD") || count > 100000)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        quint32 key = 0;
        QVariant value;
        in >> key >> value;
        entries.emplace_back(key, value);
    }
    // Reading past the end does not stop the loop but marks the stream, so cut-off data is noticed
    // here. By then entries may hold part of the content and should not be used.
    return in.status() == QDataStream::Ok;
}

PluginTestHost::HostDescriptor* PluginTestHost::NewDescriptor(DescriptorEntries const& entries)
{
    auto d = std::make_unique<HostDescriptor>();
    d->entries = entries;
    auto* raw = d.get();
    descriptors.emplace(reinterpret_cast<PIActionDescriptor>(raw), std::move(d));
    return raw;
}

PluginTestHost::HostDescriptor* PluginTestHost::FindDescriptor(PIActionDescriptor d) const
{
    auto it = descriptors.find(d);
    return it == descriptors.end() ? nullptr : it->second.get();
}

PluginTestHost::HostZString* PluginTestHost::NewZString(QString const& text)
{
    auto z = std::make_unique<HostZString>();
    z->text = text;
    auto* raw = z.get();
    zstrings.emplace(reinterpret_cast<ASZString>(raw), std::move(z));
    return raw;
}

PluginTestHost::HostZString* PluginTestHost::FindZString(ASZString z) const
{
    auto it = zstrings.find(z);
    return it == zstrings.end() ? nullptr : it->second.get();
}

void PluginTestHost::SetDescriptorParameters(int16_t playInfo, DescriptorEntries const& entries, bool withDescriptor)
{
    // Gives back the handle of an earlier set-up before the structure is overwritten and the only
    // reference to it is lost.
    RemoveDescriptorParameters();
    descriptorParameters = PIDescriptorParameters{1, playInfo, plugInDialogDisplay, nullptr};
    // Without a descriptor the plug-in still gets the structure and its playInfo, but finds a null
    // handle; entries is ignored.
    if (withDescriptor) {
        const QByteArray bytes = SerializeDescriptor(entries);
        Handle h = NewHandle(int32_t(bytes.size()));
        std::memcpy(*h, bytes.constData(), size_t(bytes.size()));
        descriptorParameters.descriptor = h;
    }
    record.descriptorParameters = &descriptorParameters;
}

void PluginTestHost::RemoveDescriptorParameters()
{
    // Asks the record and not the stored structure, so the handle released is the one the plug-in
    // left there, even if it replaced the original. This has to happen before the structure is
    // reset below.
    if (record.descriptorParameters && record.descriptorParameters->descriptor)
        handles.erase(record.descriptorParameters->descriptor);
    descriptorParameters = PIDescriptorParameters{};
    record.descriptorParameters = nullptr;
}

bool PluginTestHost::HasDescriptorHandle() const
{
    return record.descriptorParameters && record.descriptorParameters->descriptor;
}

// Reads back what the plug-in recorded. No handle gives an empty list without complaint; a dead
// handle or unreadable content fails the test as well.
PluginTestHost::DescriptorEntries PluginTestHost::Descriptor() const
{
    DescriptorEntries entries;
    if (!HasDescriptorHandle())
        return entries;
    auto* b = FindHandle(record.descriptorParameters->descriptor);
    if (!b) {
        ADD_FAILURE() << "the record's descriptor is no host handle";
        return entries;
    }
    if (!ParseDescriptor(QByteArray(b->bytes.data(), qsizetype(b->bytes.size())), entries))
        ADD_FAILURE() << "the record's descriptor handle does not hold a descriptor";
    return entries;
}

void PluginTestHost::Register(std::string const& key, DescriptorEntries const& entries)
{
    registry[key] = entries;
}

void PluginTestHost::Unregister(std::string const& key)
{
    registry.erase(key);
}

// --- Suites and counts ----------------------------------------------------------

int PluginTestHost::SuitesHeld() const
{
    int n = 0;
    for (auto const& [name, count] : suitesHeld)
        n += count;
    return n;
}

// Meant for a moment when the plug-in should hold nothing, such as after finish. The checks are
// independent expectations, so one kind of leak does not hide another.
void PluginTestHost::ExpectNoLeaks(char const* what) const
{
    EXPECT_EQ(LiveBuffers(), 0) << what << ": host buffers not freed";
    EXPECT_EQ(LeakedHandles(), 0) << what << ": handles not disposed of";
    EXPECT_EQ(LiveDescriptors(), 0) << what << ": descriptors not freed";
    EXPECT_EQ(LiveZStrings(), 0) << what << ": texts not released";
    EXPECT_EQ(SuitesHeld(), 0) << what << ": suites still held";
}

// --- Colour -----------------------------------------------------------------------

bool PluginTestHost::HostConvert(int source, int result, int16_t const in[4], int16_t out[4]) const
{
    // The starting value doubles as the answer for equal spaces and as the content left behind on
    // a refusal, when out still equals in.
    std::copy(in, in + 4, out);
    if (source == result)
        return true;
    // Conversion goes through RGB in two steps, so a new space needs one case here and one in the
    // switch below instead of a formula for each pair.
    auto toRgb = [&](int16_t rgb[3]) -> bool {
        switch (source) {
        case plugIncolorServicesRGBSpace:
            std::copy(in, in + 3, rgb);
            return true;
        case plugIncolorServicesGraySpace:
            rgb[0] = rgb[1] = rgb[2] = in[0];
            return true;
        case plugIncolorServicesCMYKSpace:
            // Components are ink amounts, 0 for none and 255 for full: cyan 55 with black 100
            // gives red 255 - 55 - 100 = 100. The clamp catches heavy ink on both, which would go
            // below zero.
            for (int i = 0; i < 3; ++i)
                rgb[i] = int16_t(std::clamp(255 - in[i] - in[3], 0, 255));
            return true;
        case plugIncolorServicesHSBSpace: {
            // Hue in degrees, saturation and brightness 0..255.
            const double h = std::fmod(std::max(0, int(in[0])), 360) / 60.0, s = in[1] / 255.0, v = in[2];
            // Selects one of six 60-degree sectors, with f the position inside it. Hue 90 at full
            // saturation and brightness 200 gives h = 1.5, i = 1 and q = 100, so red 100, green
            // 200, blue 0. Negative hues count as 0, and 360 wraps to 0.
            const int i = int(h);
            const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
            double r = v, g = t, b = p;
            switch (i) {
            case 1: r = q; g = v; b = p; break;
            case 2: r = p; g = v; b = t; break;
            case 3: r = p; g = q; b = v; break;
            case 4: r = t; g = p; b = v; break;
            case 5: r = v; g = p; b = q; break;
            default: break;
            }
            rgb[0] = int16_t(std::lround(r));
            rgb[1] = int16_t(std::lround(g));
            rgb[2] = int16_t(std::lround(b));
            return true;
        }
        default:
            return false;
        }
    };
    // HSB passes regardless of the set of allowed pairs. As a result space it is reached only from
    // itself, through the early return; the last switch has no case for it.
    if (!conversions.count({source, result}) && source != plugIncolorServicesHSBSpace)
        return false;
    int16_t rgb[3];
    if (!toRgb(rgb))
        return false;
    // For pure red at 255, grey comes out as (255 * 30 + 50) / 100 = 77, the 50 rounding to the
    // nearest value. A test can thus tell the host's conversion from an average, which would be
    // 85.
    switch (result) {
    case plugIncolorServicesRGBSpace:
        std::copy(rgb, rgb + 3, out);
        return true;
    case plugIncolorServicesGraySpace:
        // The host's own weighting, unlike the plug-in's plain average.
        out[0] = int16_t((rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11 + 50) / 100);
        return true;
    case plugIncolorServicesCMYKSpace:
        // The host's naive separation: no black generation.
        for (int i = 0; i < 3; ++i)
            out[i] = int16_t(255 - rgb[i]);
        out[3] = 0;
        return true;
    default:
        return false;
    }
}
