// The caption of the system's message boxes: notices, warnings, errors and questions alike.
#pragma once

inline constexpr const char kNoticeCaption[] = "操作提示";
