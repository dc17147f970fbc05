#include <iostream>

int main(int /*argc*/, char** /*argv*/)
{
    std::cerr << "usage: brackenfold --self-test URL\n";
    return 2;
}
