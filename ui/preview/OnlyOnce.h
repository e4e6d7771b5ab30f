#pragma once
// A re-entrancy guard shared by every guarded section of the program (the
// preview tiles' host reads, the navigator's painting). A host read may run a
// nested event loop; a guarded section entered from inside it does not do its
// work again. GUI thread only.
class OnlyOnce
{
public:
    OnlyOnce() : first(++count == 1) {}
    ~OnlyOnce() { --count; }
    OnlyOnce(OnlyOnce const&) = delete;
    OnlyOnce& operator=(OnlyOnce const&) = delete;

    // True when no other guarded section is active further up the stack.
    bool First() const { return first; }

    static int count;

private:
    bool first;
};
