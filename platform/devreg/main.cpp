/*
 * Hands the arguments after the program name and the standard streams to RunDevreg.
 */
#include <iostream>

#include "platform/devreg/devreg.h"

int main(int argc, char** argv)
{
    return platform::RunDevreg(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
}
