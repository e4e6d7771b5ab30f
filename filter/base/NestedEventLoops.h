#pragma once
// Marks the sections of the GUI thread inside which no nested event loop may
// run (a widget's paint: a paint delivered inside it would paint the same
// backing store again). A host that could wait for work of its own with the
// event loop running blocks instead while one of these is active. GUI thread
// only; the sections nest.
namespace NestedEventLoops {

inline int& ForbiddingSections()
{
    static int count = 0;
    return count;
}

// True when no forbidding section is active further up the stack.
inline bool Allowed()
{
    return ForbiddingSections() == 0;
}

class Forbid
{
public:
    Forbid() { ++ForbiddingSections(); }
    ~Forbid() { --ForbiddingSections(); }
    Forbid(Forbid const&) = delete;
    Forbid& operator=(Forbid const&) = delete;
};

} // namespace NestedEventLoops
