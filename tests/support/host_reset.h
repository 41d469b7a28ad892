// The host side of the machine as a test process finds it at its start: no
// window, no audio device, SDL not started, the mixer never initialised, the
// ports at power-on, the platform record, the pause, the VGA's retrace clock
// and the callbacks of the port's start-up cleared, the poll's clock and
// counts as a run's start leaves them, no script of events, the switches
// that programs read from the environment once read afresh, and the file
// layer's once-only lines and marks of reads forgotten. Every test case
// starts and ends with it (tests/support/test_main.cpp), so cases that share
// one process see nothing of what another opened or set.
#pragma once

void host_reset();
