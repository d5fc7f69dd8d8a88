"""Layout widgets' common configuration (a stand-in: it keeps what it is given)."""


class LayoutConfig:
    """Options of a layout widget, kept as keyword attributes."""

    def __init__(self, **options):
        self.options = dict(options)

    def __repr__(self):
        return f"{type(self).__name__}({', '.join(f'{k}={v!r}' for k, v in self.options.items())})"
