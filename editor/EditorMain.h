// The bank editor's program body: command line, configuration check, screen,
// bank file, browser and exit screen.
#pragma once

namespace editor {

// The whole program on the local screen and keyboard in force, without taking the
// terminal: tests drive it with fakes. Ends by returning 0 after Q, or by Halt.
int RunEditor(int argc, char** argv);

// RunEditor with the local screen presented on the terminal; for platform::RunProgram.
int Main(int argc, char** argv);

}  // namespace editor
