# What the player-opening benchmark links: the program's app over the fake server of the tests.
include(${CMAKE_CURRENT_LIST_DIR}/PlayerOpening.cmake)
