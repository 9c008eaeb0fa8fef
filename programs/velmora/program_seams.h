#pragma once
// What bin/Velmora hands the shell and the login window before the start-up
// runs: each seam filled with the part of the program that serves it. Called
// once, on the main thread, before anything reads a seam.

void FillProgramSeams();
