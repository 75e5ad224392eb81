// A library for the loader tests: one export under a plain name.
extern "C" __attribute__((visibility("default"))) int QvTestAnswer(int n)
{
    return n * 2 + 1;
}
