"""The framework's Python packages (minimal stand-ins beside the data module)."""
