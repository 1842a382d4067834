// The tonaric program. Until the application core lands it only says what it is.
#include <cstdio>

int main() {
    std::puts("Tonaric 0.1.0: a player for Subsonic media servers.");
    std::puts("The player itself is not assembled yet: see README.md for what works today.");
    return 0;
}
