#pragma once
// Push buttons whose captions fit them in whatever font the machine draws:
// the windows keep their designed geometry, and a button whose caption
// would be cut grows to the right, its left and top kept.
class QPushButton;

// True when the caption's text fits inside the button's contents (the
// button without its frame) in the button's font.
bool CaptionFits(const QPushButton& button);

// Gives the button its designed width, or, when the caption would be cut
// there, the width the style asks for the caption (its text plus the
// button's margin and frame). Left, top and height stay.
void FitButtonToCaption(QPushButton& button, int designedWidth);
