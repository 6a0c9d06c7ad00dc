#pragma once

// The look of one step of the four-step guide.
enum class StepState { Completed, Active, Inactive };
