# Thin front end to the CMake build in build/.  PYTHON=/path/to/python2.7
# picks the interpreter; otherwise CMake finds one.
BUILD := build
ifdef PYTHON
export PYTHON
endif

.PHONY: all demo test clean
all: $(BUILD)/Makefile
	cmake --build $(BUILD) -j

$(BUILD)/Makefile: CMakeLists.txt cmake/FindPython27.cmake tests/CMakeLists.txt bench/CMakeLists.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

demo: all
	cmake --build $(BUILD) --target demo

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j4

clean:
	rm -rf $(BUILD)
