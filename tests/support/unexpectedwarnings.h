#pragma once

// Makes any warning fail the running test, except the offscreen platform's note that it cannot
// pass a fixed-size window's size hints on, which every shown fixed-size dialog triggers.
void failOnUnexpectedWarning();
