#pragma once
// The environment chooser of the start-up: a small modal dialog with one
// button per environment file, labelled with the file's "TYPE". It runs on
// the main thread, before the UI thread exists, in its own modal loop.

#include "app/environment.h"

#include <vector>

class CxAncestor;
class CxDlgHost;

inline constexpr int kChooserBackground = 2273;
inline constexpr int kChooserWidth = 200;

// The chooser's height for the number of choices: 40 a choice and 50.
int EnvironmentChooserHeight(int choices);
// Fills the dialog with the choices' buttons (named by their paths).
void BuildEnvironmentChooser(CxDlgHost& chooser, const std::vector<StEnvironmentChoice>& choices);
// Shows the chooser modally; a click applies its file itself, so the answer is empty.
std::wstring RunEnvironmentChooser(const std::vector<StEnvironmentChoice>& choices);
// A button's click: its path becomes the environment file when the file
// exists; the chooser closes either way.
void OnEnvironmentChosen(CxAncestor* button, CxDlgHost* chooser);
// Makes RunEnvironmentChooser the chooser of SelectEnvironment.
void InstallEnvironmentChooser();
