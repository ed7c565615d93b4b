// A layer linked whole into a program of its own: every call it makes must be defined in the
// layer or in those below it, or this program does not link.
int main() {
    return 0;
}
