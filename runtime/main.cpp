// Process entry point of the port.
#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    std::fputs("do2: the program runner is not built yet\n", stderr);
    return 1;
}
