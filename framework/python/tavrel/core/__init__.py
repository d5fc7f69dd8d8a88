"""Core modules: common helpers, arrays, entity wrappers and the data module."""
